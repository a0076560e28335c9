// Programs that another thread starts while entries are written, or the log
// is started again, inherit no descriptor on the log, so none of them can
// write into it or keep it open after the call that opened it.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using namespace test_support;

constexpr int kPrograms = 500;

struct Calls {
  const char* what;
  void (*call)(CQuillet& log, const std::string& name);
};

const Calls kCallsMeanwhile[] = {
    {"wrote entries",
     [](CQuillet& log, const std::string&) {
       log.Write("while programs start", LogLevel::Normal);
     }},
    {"started the log again and again with Append",
     [](CQuillet& log, const std::string& name) {
       log.Close();
       log.Open(name, LogFormat::Text, {LogSync::Never, LogStart::Append});
     }},
};

TEST(InheritedDescriptors, ProgramsStartedWhileTheLogIsWrittenHoldNoneOnIt) {
  for (const Calls& calls : kCallsMeanwhile) {
    const TempDir dir;
    const std::string file = dir / "log.log";
    const std::string listing = dir / "listing";
    CQuillet log(dir / "log", LogFormat::Text);
    std::atomic<bool> writing{true};
    std::thread writer([&] {
      while (writing) calls.call(log, dir / "log");
    });

    // Each program lists the files it holds open.
    int holding = 0;
    for (int program = 0; program < kPrograms; ++program) {
      Process ls({"/bin/ls", "-l", "/proc/self/fd/"}, listing, dir / "errors");
      ls.Wait();
      holding += ReadFile(listing).find(file) != std::string::npos;
    }
    writing = false;
    writer.join();

    EXPECT_EQ(holding, 0) << "programs that held a descriptor on the log while another thread "
                          << calls.what;
    std::cout << "Figure: " << kPrograms << " programs started while another thread " << calls.what
              << ": " << holding << " held a descriptor on the log\n";
  }
}

}  // namespace
