#include "instruction_count.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "entry_bytes.h"
#include "floor.h"
#include "logwriter/quillet.h"
#include "support/temp_dir.h"

namespace {

// Callgrind counts from the entry into this function to the exit from it,
// found by its name; so it must stay a function of its own.
template <typename Call>
[[gnu::noinline]] void CountedCalls(Call call) {
  for (long i = 0; i < kCountedCalls; ++i) call();
}
constexpr const char* kCountedFunction = "--toggle-collect=*CountedCalls*";

template <typename Call>
void MakeCalls(Call call) {
  for (long i = 0; i < kWarmUpCalls; ++i) call();
  CountedCalls(call);
}

void WriteEntries(int format) {
  const test_support::TempDir dir;
  CQuillet log(dir / "log", format);
  MakeCalls([&log] { log.Write(kEntryText, LogLevel::Normal); });
}

void AppendAtFloor(const std::string& bytes) {
  const test_support::TempDir dir;
  const std::string file = dir / "floor";
  MakeCalls([&] { AppendAtTheFloor(file, bytes); });
}

// The last line that valgrind printed, which says why it failed.
std::string LastLine(const std::string& file) {
  std::ifstream in(file);
  std::string last;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) last = line;
  }
  return last;
}

// The instructions of a callgrind profile: its line "totals: N".
std::optional<double> Totals(const std::string& profile) {
  std::ifstream in(profile);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("totals: ", 0) == 0) return std::stod(line.substr(8));
  }
  return std::nullopt;
}

// Runs command with its output in the file output; its exit status, or
// why it did not run.
struct Run {
  int status = -1;
  std::string whyNot;
};
Run RunWithOutputIn(std::vector<std::string> command, const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return {-1, command[0] + " could not be started: " + std::strerror(error)};
  int status = 0;
  if (waitpid(child, &status, 0) != child) return {-1, "lost the child running " + command[0]};
  if (!WIFEXITED(status)) return {-1, command[0] + " was ended by a signal"};
  return {WEXITSTATUS(status), ""};
}

}  // namespace

InstructionCount CountInstructions(const std::string& call) {
  const test_support::TempDir dir;
  const std::string profile = dir / "callgrind.out";
  const std::string output = dir / "valgrind.txt";
  const Run run = RunWithOutputIn(
      {"valgrind", "-q", "--tool=callgrind", "--collect-atstart=no", kCountedFunction,
       "--callgrind-out-file=" + profile, std::filesystem::read_symlink("/proc/self/exe").string(),
       "--counted=" + call},
      output);
  if (!run.whyNot.empty()) return {std::nullopt, run.whyNot};
  if (run.status != 0) {
    return {std::nullopt,
            "callgrind failed (status " + std::to_string(run.status) + "): " + LastLine(output)};
  }
  const std::optional<double> totals = Totals(profile);
  if (!totals || *totals == 0) return {std::nullopt, "callgrind counted nothing"};
  return {*totals / kCountedCalls, ""};
}

bool MakeCountedCalls(const std::string& call) {
  const std::map<std::string, std::function<void()>> calls = {
      {"Write/Text", [] { WriteEntries(LogFormat::Text); }},
      {"Write/Html", [] { WriteEntries(LogFormat::Html); }},
      {"Floor/Text", [] { AppendAtFloor(kTextEntryBytes); }},
      {"Floor/Html", [] { AppendAtFloor(kHtmlEntryBytes); }},
  };
  const auto found = calls.find(call);
  if (found == calls.end()) return false;
  found->second();
  return true;
}
