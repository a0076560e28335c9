#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How far the peak resident memory rose, in KiB, while one entry at a time
// was written to a plain-text and to an HTML log: over the first
// kEarlyEntries of each (or all, if fewer) and over all of them.
inline constexpr long kEarlyEntries = 10'000;
struct PeakOverEntries {
  long early;
  long all;
};
PeakOverEntries MeasurePeakOverEntries(long entries);

// How far one entry of the text raised the peak resident memory beyond the
// text itself, in KiB, and the bytes that the entry wrote.
struct PeakOfEntry {
  long riseKiB;
  std::uintmax_t written;
};
PeakOfEntry MeasurePeakOfEntry(int format, const std::string& text);

// Print the two measures for the given number of entries, and for one
// entry of the given size in plain text and in HTML of prose and of
// markup-dense text.
void ReportPeakMemory(long entries);
void ReportLargeEntryMemory(std::size_t size);
