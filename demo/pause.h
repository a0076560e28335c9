#pragma once

// Waits for one key press on the console, as the command interpreter's
// "pause" does. Returns at once when standard input is at its end.
void Pause();
