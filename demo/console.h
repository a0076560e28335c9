#pragma once

// Makes a write that the system refuses cost the demo nothing but that
// write: a report that cannot reach a console that has gone away is
// dropped, and a log past the file-size limit is reported, and the script
// goes on.
void IgnoreSignalsOfFailedWrites();
