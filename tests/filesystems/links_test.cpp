// Something other than the log's file at its name, where the file system
// holds it: a symbolic link found by Open is removed and what it points to
// left alone; a link or a FIFO put there after Open is refused by Write and
// Close at once, so a link planted in the log's folder cannot make the log
// write elsewhere, nor a FIFO make a call wait.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "logwriter/quillet.h"
#include "tests/filesystems/file_system_test.h"
#include "tests/support/files.h"
#include "tests/support/listing.h"
#include "tests/support/log_bytes.h"
#include "tests/support/messages.h"
#include "tests/support/process.h"

namespace filesystems {
namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string kOthers = "someone else's file";

class LinkAtTheName : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    if (IsSkipped() || Is().links) return;
    std::error_code refused;
    fs::create_symlink("other.txt", In("log.log"), refused);
    ASSERT_TRUE(refused) << Described() << " made a symbolic link";
    GTEST_SKIP() << "skipped: " << Described() << " has no symbolic links (" << refused.message()
                 << ")";
  }

  std::string In(const std::string& name) const { return FileSystem().Folder() + "/" + name; }
};

// Write and Close, in a fork of the test, as the caller sees them: their
// messages, or that a call still waited after 10 s.
std::string WriteAndClose(CQuillet& log) {
  CProcess calls([&](int out) {
    WriteAll(out, MessageOf([&] { log.Write("refused", LogLevel::Error); }) + "; " +
                      MessageOf([&] { log.Close(); }));
  });
  using namespace std::chrono_literals;
  if (!WaitUntil([&] { return !calls.Running(); }, 10s)) return "a call waited";
  return calls.Output();
}

TEST_P(LinkAtTheName, IsNeverFollowed) {
  WriteFile(In("other.txt"), kOthers);
  fs::create_symlink("other.txt", In("log.log"));
  CQuillet log(In("log"), LogFormat::Text);
  EXPECT_EQ(ListingOf(FileSystem().Folder()),
            (Listing{{"log.log", File(kTextHeader)}, {"other.txt", File(kOthers)}}))
      << "Open did not replace the link with the log";

  fs::remove(In("log.log"));
  fs::create_symlink("other.txt", In("log.log"));
  const std::string refused = CannotOpen(In("log.log"));
  EXPECT_EQ(WriteAndClose(log), refused + "; " + refused) << "a link put there after Open";
  EXPECT_EQ(ListingOf(FileSystem().Folder()),
            (Listing{{"log.log", "link to other.txt"}, {"other.txt", File(kOthers)}}));

  std::string fifo = "no FIFOs there";
  fs::remove(In("log.log"));
  if (!Is().fifos) {
    EXPECT_NE(mkfifo(In("log.log").c_str(), 0600), 0) << Described() << " made a FIFO";
    fifo += std::string(" (") + std::strerror(errno) + ")";
  } else {
    ASSERT_EQ(mkfifo(In("log.log").c_str(), 0600), 0);
    EXPECT_EQ(WriteAndClose(log), refused + "; " + refused) << "a FIFO put there after Open";
    fifo = "a FIFO refused the same way";
  }
  std::cout << "Figure: a link at the name, " << Described()
            << ": removed by Open, the file it pointed to untouched; put there after Open, "
               "refused by Write and Close with \"Cannot open file\"; "
            << fifo << "\n";
}

INSTANTIATE_TEST_SUITE_P(On, LinkAtTheName, ::testing::ValuesIn(EveryKind()), NameOf);

}  // namespace
}  // namespace filesystems
