// Programs that another thread starts while entries are written, asking to
// inherit every handle that may be inherited, get none on the log: once the
// writing stops, the log can be renamed while they still run, as a rotation
// does.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "logwriter/quillet.h"
#include "support/files.h"

namespace {

using namespace test_support;

constexpr int kPrograms = 20;
constexpr DWORD kWaitMilliseconds = 60'000;

TEST(WindowsInheritedHandles, ProgramsStartedWhileEntriesAreWrittenDoNotHoldTheLog) {
  const TempDir dir;
  const StartingLine line("inherit", kPrograms);
  ASSERT_TRUE(line.IsMade());

  CQuillet log(dir / "log", LogFormat::Text);
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    while (writing) log.Write("while programs start", LogLevel::Normal);
  });
  // Each program starts a log of its own, says so, and waits for the word
  // to end.
  std::vector<Handle> programs;
  for (int program = 0; program < kPrograms; ++program) {
    programs.push_back(StartProcess('"' + WriterProgram() + "\" \"" +
                                        (dir / ("program-" + std::to_string(program))) + "\" " +
                                        std::to_string(program) + " 0 " + line.Names(),
                                    true));
    ASSERT_NE(programs.back().Get(), nullptr) << "program " << program << " could not be started";
    ASSERT_EQ(WaitForSingleObject(line.ready.Get(), kWaitMilliseconds), WAIT_OBJECT_0)
        << "program " << program << " did not start";
  }
  writing = false;
  writer.join();

  const std::string rotated = dir / "log.log.1";
  const bool renamed = MoveFileExA((dir / "log.log").c_str(), rotated.c_str(), 0) != 0;
  const DWORD why = GetLastError();
  SetEvent(line.go.Get());
  for (const Handle& program : programs) WaitForSingleObject(program.Get(), kWaitMilliseconds);
  EXPECT_TRUE(renamed) << "the log could not be renamed while the programs ran (error " << why
                       << "): one of them holds it open";
}

}  // namespace
