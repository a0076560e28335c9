#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace filesystems {

// Why a file system cannot be made on this machine: the test skips, saying
// so.
class Unavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The full path of an installed program; Unavailable, naming the Debian
// package that brings it, when it is not installed.
std::string Tool(const std::string& name, const std::string& package);

// Runs a program, given by its full path, to its end, reading nothing, its
// output kept in files of the work folder; returns its standard output, or
// throws with what it printed when it fails.
std::string Run(const std::vector<std::string>& command, const std::string& workFolder);

}  // namespace filesystems
