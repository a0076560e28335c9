// A file system with no room left: the first Write that cannot write its
// entry reports "Cannot write file", leaving at most a first part of the
// entry, and once there is room again the log goes on in the same file,
// with every acknowledged entry whole before it. (How Open and Close fare
// on a full disk, and a second refusal, are the fault tests' business on a
// small tmpfs: here the trailer may still fit where an entry did not.)
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "file_system_test.h"
#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_pattern.h"
#include "support/messages.h"

namespace filesystems {
namespace {

using namespace test_support;
using log_pattern::Entry;

constexpr int kHtml = LogFormat::Html;
// More than fit in what is left of the log's last block once the rest is
// taken.
constexpr std::size_t kMostEntries = 1000;

std::string EntryText(std::size_t number) { return "entry " + std::to_string(number); }

class OutOfRoom : public FileSystemTest {};

TEST_P(OutOfRoom, IsReportedAndTheLogGoesOnOnceThereIsRoom) {
  const std::string name = Mounted().Folder() + "/log";
  const std::string file = name + ".html";
  log_pattern::LogWatch log([&] { return ReadFile(Mounted().Stored() + "/log.html"); });
  CQuillet quillet(name, kHtml);
  EXPECT_TRUE(log.GainedWhole(log_pattern::Header(kHtml)));
  quillet.Write("first", LogLevel::Normal);
  EXPECT_TRUE(log.GainedWhole(Entry(kHtml, LogLevel::Normal, "first")));

  Mounted().Fill();
  std::size_t acknowledged = 0;
  std::string failure;
  while (acknowledged < kMostEntries) {
    failure = MessageOf([&] { quillet.Write(EntryText(acknowledged), LogLevel::Warning); });
    if (!failure.empty()) break;
    EXPECT_TRUE(log.GainedWhole(Entry(kHtml, LogLevel::Warning, EntryText(acknowledged))));
    ++acknowledged;
  }
  ASSERT_EQ(failure, CannotWrite(file)) << "a Write on a full file system";
  EXPECT_TRUE(log.GainedTorn(Entry(kHtml, LogLevel::Warning, EntryText(acknowledged))));
  const std::size_t tornBytes = log.LastGain();
  Mounted().Free();

  EXPECT_EQ(MessageOf([&] { quillet.Write("after", LogLevel::Error); }), "")
      << "the first Write once there is room";
  EXPECT_TRUE(log.GainedWhole(Entry(kHtml, LogLevel::Error, "after")));
  EXPECT_EQ(MessageOf([&] { quillet.Close(); }), "") << "Close once there is room";
  EXPECT_TRUE(log.GainedWhole(log_pattern::Trailer(kHtml)));

  std::cout << "Figure: out of room, " << Described() << ": entries that fitted: " << acknowledged
            << ", all whole; the next Write reported \"Cannot write file\", its "
            << Entry(kHtml, LogLevel::Warning, EntryText(acknowledged)).size() << " bytes leaving "
            << tornBytes << "; once there was room the log went on\n";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, OutOfRoom, ::testing::ValuesIn(EveryKind()), NameOf);

}  // namespace
}  // namespace filesystems
