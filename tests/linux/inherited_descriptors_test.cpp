// Programs that another thread starts while entries are written inherit no
// descriptor on the log, so none of them can write into it or keep it open
// after the call that opened it.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#include "logwriter/quillet.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

using namespace test_support;

constexpr int kPrograms = 500;

TEST(InheritedDescriptors, ProgramsStartedWhileEntriesAreWrittenHoldNoneOnTheLog) {
  const TempDir dir;
  const std::string file = dir / "log.log";
  const std::string listing = dir / "listing";
  CQuillet log(dir / "log", LogFormat::Text);
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    while (writing) log.Write("while programs start", LogLevel::Normal);
  });

  // Each program lists the files it holds open.
  int holding = 0;
  for (int program = 0; program < kPrograms; ++program) {
    CProcess ls({"/bin/ls", "-l", "/proc/self/fd/"}, listing, dir / "errors");
    ls.Wait();
    holding += ReadFile(listing).find(file) != std::string::npos;
  }
  writing = false;
  writer.join();

  EXPECT_EQ(holding, 0) << "programs that held a descriptor on the log";
  std::cout << "Figure: " << kPrograms
            << " programs started while another thread wrote entries: " << holding
            << " held a descriptor on the log\n";
}

}  // namespace
