#pragma once

#include <string>

// The floor: the least that appending one entry to a file opened for it and
// closed again can cost, in raw POSIX calls: open, one write, close.
void AppendAtTheFloor(const std::string& file, const std::string& bytes);
