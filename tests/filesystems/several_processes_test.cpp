// Several processes appending to one log on each file system, the log
// started once before they fork. On one machine every entry comes out whole
// and once, in its writer's order; through two mounts of one remote folder,
// as several machines share a network file system, appending at the end is
// two steps (find the end, write there), and entries are lost without any
// call reporting it.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <iostream>
#include <string>

#include "file_system_test.h"
#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/numbered_entries.h"
#include "support/process.h"
#include "support/working_directory.h"

namespace filesystems {
namespace {

using namespace test_support;

constexpr std::size_t kWriters = 4;
constexpr std::size_t kEntriesEach = 300;
constexpr std::size_t kLongestText = 20'000;

// Texts of up to 20,000 bytes, so that entries straddle the pages of the
// file and the pieces in which FUSE and SFTP carry a write.
std::string EntryText(std::size_t writer, std::size_t number) {
  const std::string id = "writer " + std::to_string(writer) + " entry " + std::to_string(number);
  const std::size_t length = (writer * 7'919 + number * 104'729) % kLongestText + 1;
  return id + std::string(length > id.size() ? length - id.size() : 0, 'x');
}

class SeveralProcesses : public FileSystemTest {
 protected:
  // Starts the log in the first way to its folder, by a name relative to
  // the working directory, so that each writer, a fork of the test, reaches
  // the same log through the way to the folder it moves into.
  EntryCount WriteAtOnce(int format, std::size_t& failedWriters) const {
    const auto& folders = Mounted().Folders();
    {
      const WorkingDirectory here(Mounted().Folder());
      CQuillet log("log", format);
      failedWriters = RunAtOnce(kWriters, [&](std::size_t writer) {
        std::filesystem::current_path(folders[writer % folders.size()]);
        for (std::size_t number = 0; number < kEntriesEach; ++number) {
          log.Write(EntryText(writer, number), LogLevel::Normal);
        }
      });
      log.Close();
    }
    const std::string file = LogFile(Mounted().Stored() + "/log", format);
    return CountEntries(ReadFile(file), format, LogLevel::Normal, kWriters, kEntriesEach,
                        EntryText);
  }
};

TEST_P(SeveralProcesses, EveryEntryComesOutWholeAndOnce) {
  const std::size_t mounts = Mounted().Folders().size();
  for (const int format : {LogFormat::Text, LogFormat::Html}) {
    const char* layout = format == LogFormat::Html ? "HTML" : "plain-text";
    std::size_t failedWriters = 0;
    const EntryCount count = WriteAtOnce(format, failedWriters);
    EXPECT_EQ(failedWriters, 0u) << layout << " log: a writer's call threw";
    const std::size_t written = kWriters * kEntriesEach;
    std::cout << "Figure: several processes on one log, " << Described() << ", " << layout
              << " log: " << kWriters << " processes";
    if (mounts > 1) std::cout << " (" << kWriters / mounts << " through each mount)";
    std::cout << " x " << kEntriesEach << " entries of up to " << kLongestText
              << " bytes: " << count.whole << " of " << written << " whole, "
              << written - count.whole << " lost or broken, " << count.repeated << " twice, "
              << count.outOfOrder << " out of their writer's order, " << count.strayBytes
              << " stray bytes\n";
    if (Is().severalMachines) continue;  // what is lost there is measured, not promised
    EXPECT_TRUE(count.headerWhole && count.trailerWhole)
        << layout << " log: the header or the trailer is broken";
    EXPECT_EQ(count.whole, written) << layout << " log: entries are missing or broken";
    EXPECT_EQ(count.repeated, 0u) << layout << " log: entries were written twice";
    EXPECT_EQ(count.outOfOrder, 0u) << layout << " log: a writer's entries are out of order";
    EXPECT_EQ(count.strayBytes, 0u) << layout << " log: bytes that are no whole entry";
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SeveralProcesses, ::testing::ValuesIn(EveryKind()), NameOf);

}  // namespace
}  // namespace filesystems
