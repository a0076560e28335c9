#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/files.h"

namespace test_support {

struct DemoRun {
  int exitStatus;
  std::string output;
};

// Runs the demo through the shell in dir, with no input and both output
// streams in dir/output.txt: first the given set-up command, then the
// program. The shell redirects before the set-up, as it takes descriptors
// of its own to redirect, so a set-up may lower the limit of open files;
// it closes a descriptor this program may have left open below such a
// limit.
inline DemoRun RunDemo(const TempDir& dir, const std::string& setUp = "true") {
  const std::string command = "cd '" + dir.Path().string() +
                              "' && exec </dev/null >output.txt 2>&1 3>&- && " + setUp +
                              " && exec '" + QUILLET_DEMO + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir / "output.txt")};
}

}  // namespace test_support
