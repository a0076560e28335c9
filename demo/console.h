#pragma once

// Makes a console that has gone away cost the demo nothing: a report that
// cannot reach it is dropped, and the script goes on to finish both logs.
void IgnoreALostConsole();
