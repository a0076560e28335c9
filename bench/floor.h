#pragma once

#include <string>

// The floor: the least that appending one entry to a file opened for it and
// closed again can cost, in raw POSIX calls: open, one write, close.
void AppendAtTheFloor(const std::string& file, const std::string& bytes);

// The synced floor: the same with fdatasync before the close, the least
// that an entry on the storage device when the call returns can cost.
void AppendSyncedAtTheFloor(const std::string& file, const std::string& bytes);
