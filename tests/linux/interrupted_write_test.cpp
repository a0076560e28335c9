// A write that the system cuts short: a signal that interrupts it before its
// first byte, or a file system that takes fewer bytes than it was given, as
// a pipe, NFS or a nearly full disk may. The log's file is written through
// the C library's pwrite, which this program replaces by one that, while a
// script is armed for the log, does what the script says next: fails with
// EINTR, writes only the first few bytes, or writes none and reports none
// written.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <deque>
#include <string>

#include "logwriter/quillet.h"
#include "support/descriptor_path.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/messages.h"

namespace {

enum class Cut {
  Interrupted,  // a signal came before the first byte
  Short,        // the system took kShortWrite bytes
  Nothing,      // the system took no byte, and gave no reason
};
constexpr std::size_t kShortWrite = 3;

std::string armedFor;  // the file whose next writes follow the script
std::deque<Cut> script;

}  // namespace

extern "C" ssize_t pwrite(int descriptor, const void* bytes, std::size_t size, off_t offset) {
  using Write = ssize_t (*)(int, const void*, std::size_t, off_t);
  static const auto realWrite = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "pwrite"));
  if (script.empty() || test_support::PathOf(descriptor) != armedFor) {
    return realWrite(descriptor, bytes, size, offset);
  }
  const Cut cut = script.front();
  script.pop_front();
  if (cut == Cut::Short) return realWrite(descriptor, bytes, std::min(size, kShortWrite), offset);
  if (cut == Cut::Nothing) return 0;
  errno = EINTR;
  return -1;
}

namespace {

using namespace test_support;

struct CutCase {
  const char* what;
  std::deque<Cut> cuts;
};

TEST(InterruptedWrite, AnEntryWhoseWriteIsCutShortReachesTheLogWholeAndOnce) {
  const CutCase cases[] = {
      {"a signal before the first byte", {Cut::Interrupted}},
      {"a write that takes a few bytes", {Cut::Short}},
      {"a signal after a short write, then another short write",
       {Cut::Short, Cut::Interrupted, Cut::Short}},
  };
  for (const CutCase& c : cases) {
    const TempDir dir;
    const std::string file = dir / "log.log";
    CQuillet log(dir / "log", LogFormat::Text);
    armedFor = file;
    script = c.cuts;
    const std::string message = MessageOf([&] { log.Write("the whole entry", LogLevel::Error); });
    const bool cutsTaken = script.size() < c.cuts.size();
    script.clear();

    ASSERT_TRUE(cutsTaken) << c.what << ": the log's file was written without this program's write";
    EXPECT_EQ(message, "") << c.what;
    log.Close();
    EXPECT_EQ(MaskTimes(ReadFile(file)), kTextHeader + "hh:mm:ss |ERROR|> the whole entry\n")
        << c.what;
  }
}

// A write that takes no byte of what is left, and says no why, would be
// tried for ever: the entry is refused as an I/O error, and the next goes
// on.
TEST(InterruptedWrite, AWriteThatTakesNoByteIsCannotWriteFileForAnIoError) {
  const TempDir dir;
  const std::string file = dir / "log.log";
  CQuillet log(dir / "log", LogFormat::Text);
  armedFor = file;
  script = {Cut::Nothing};
  const std::string outcome = OutcomeWithReasonOf([&] { log.Write("refused", LogLevel::Error); });
  const bool cutTaken = script.empty();
  script.clear();

  ASSERT_TRUE(cutTaken) << "the log's file was written without this program's write";
  EXPECT_EQ(outcome, CannotWrite(file) + Because(EIO));
  log.Write("after", LogLevel::Warning);
  log.Close();
  EXPECT_EQ(MaskTimes(ReadFile(file)), kTextHeader + "hh:mm:ss WARNING: after\n");
}

}  // namespace
