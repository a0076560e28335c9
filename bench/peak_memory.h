#pragma once

#include <cstddef>

// Writes the given number of entries to a plain-text and an HTML log and
// prints the peak resident memory after 10,000 of them and after all.
void ReportPeakMemory(long entries);

// Writes one entry of the given size to a plain-text log and to an HTML log,
// in prose and markup-dense, and prints for each how far the peak resident
// memory rose beyond the text itself, beside the bytes the entry wrote.
void ReportLargeEntryMemory(std::size_t size);
