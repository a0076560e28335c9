/*
 * Looks up programs and runs them to their end, telling a missing one (Unavailable) from one that
 * ran and failed (a plain runtime_error).
 */
#include "tools.h"

#include "support/files.h"
#include "support/process.h"

namespace filesystems {

std::string Tool(const std::string& name, const std::string& package) {
  std::string path = test_support::FindTool(name);
  if (path.empty()) {
    throw Unavailable(name + " is not installed: apt-get install " + package +
                      " (./run.sh test installs it)");
  }
  return path;
}

std::string Run(const std::vector<std::string>& command, const std::string& workFolder) {
  // Both names are the same for every call, so calls running at once need different work folders.
  const std::string out = workFolder + "/command.out";
  const std::string err = workFolder + "/command.err";
  test_support::Process program(command, out, err);
  program.Wait();
  if (!program.Succeeded()) {
    std::string line;
    // Each word brings a leading space, {"a", "b"} giving " a b"; substr(1) drops the first, which
    // needs a command of at least one word.
    for (const std::string& word : command) line += " " + word;
    throw std::runtime_error("`" + line.substr(1) + "` " + program.HowItEnded() + ", saying:\n" +
                             test_support::ReadFile(err) + test_support::ReadFile(out));
  }
  return test_support::ReadFile(out);
}

}  // namespace filesystems
