// Something other than the log's file at its name, where the file system
// can hold it: a symbolic link found by Open is removed and what it points
// to left alone; a link or a FIFO put there after Open is refused by Write
// and Close at once, so a link planted in the log's folder cannot make the
// log write elsewhere, nor a FIFO make a call wait.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "file_system_test.h"
#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/listing.h"
#include "support/log_bytes.h"
#include "support/messages.h"
#include "support/process.h"

namespace filesystems {
namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string kOthers = "someone else's file";

class LinkAtTheName : public FileSystemTest {
 protected:
  std::string In(const std::string& name) const { return Mounted().Folder() + "/" + name; }
};

// Write and Close, in a fork of the test, as the caller sees them: their
// messages, or that a call still waited after 10 s.
std::string WriteAndClose(CQuillet& log) {
  Process calls([&](int out) {
    WriteAll(out, MessageOf([&] { log.Write("refused", LogLevel::Error); }) + "; " +
                      MessageOf([&] { log.Close(); }));
  });
  using namespace std::chrono_literals;
  if (!WaitUntil([&] { return !calls.Running(); }, 10s)) return "a call waited";
  return calls.Output();
}

// Where the file system refuses to make a link or a FIFO, nothing can stand
// at the name but a file or a folder, and the figure says why.
TEST_P(LinkAtTheName, IsNeverFollowed) {
  WriteFile(In("other.txt"), kOthers);
  std::error_code noLink;
  fs::create_symlink("other.txt", In("log.log"), noLink);
  EXPECT_EQ(!noLink, Is().links) << Described() << ": " << (noLink ? noLink.message() : "linked");
  CQuillet log(In("log"), LogFormat::Text);
  EXPECT_EQ(ListingOf(Mounted().Folder()),
            (Listing{{"log.log", File(kTextHeader)}, {"other.txt", File(kOthers)}}))
      << "Open did not replace what stood at the name with the log";

  const std::string refused = CannotOpen(In("log.log"));
  std::string links = "none can be made (" + noLink.message() + ")";
  if (!noLink) {
    fs::remove(In("log.log"));
    fs::create_symlink("other.txt", In("log.log"));
    EXPECT_EQ(WriteAndClose(log), refused + "; " + refused) << "a link put there after Open";
    EXPECT_EQ(ListingOf(Mounted().Folder()),
              (Listing{{"log.log", "link to other.txt"}, {"other.txt", File(kOthers)}}));
    links =
        "removed by Open, the file it pointed to untouched; put there after Open, refused by "
        "Write and Close with \"Cannot open file\"";
  }

  fs::remove(In("log.log"));
  const bool fifoMade = mkfifo(In("log.log").c_str(), 0600) == 0;
  EXPECT_EQ(fifoMade, Is().fifos) << Described() << ": "
                                  << (fifoMade ? "made" : std::strerror(errno));
  std::string fifos = std::string("none can be made (") + std::strerror(errno) + ")";
  if (fifoMade) {
    EXPECT_EQ(WriteAndClose(log), refused + "; " + refused) << "a FIFO put there after Open";
    fifos = "put there after Open, refused by Write and Close at once, the same way";
    fs::remove(In("log.log"));  // else the log's destructor, closing it, would meet the FIFO
  }
  std::cout << "Figure: a link or a FIFO at the name, " << Described() << ": links " << links
            << "; FIFOs " << fifos << "\n";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, LinkAtTheName, ::testing::ValuesIn(EveryKind()), NameOf);

}  // namespace
}  // namespace filesystems
