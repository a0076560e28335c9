#pragma once

// Writes the given number of entries to a plain-text and an HTML log and
// prints the peak resident memory after 10,000 of them and after all.
void ReportPeakMemory(long entries);
