// Names that some file systems refuse or take for another: each gives its
// log, or an error that reaches the caller and leaves no file behind. NTFS
// and exFAT keep out the characters Windows keeps out, NTFS the names of
// Windows' devices too; both hold names in UTF-16, so a byte that is no
// UTF-8 is refused and the limit is 255 characters rather than bytes; exFAT
// takes names that differ only in case for one, so starting a log replaces
// a file of its name in other case.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "file_system_test.h"
#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/listing.h"
#include "support/log_bytes.h"
#include "support/messages.h"

namespace filesystems {
namespace {

using namespace test_support;

enum class Outcome { Log, CannotOpen, LibraryError };

struct NameCase {
  std::string what;  // as the figure names it
  std::string name;
  Outcome expected;
};

// 200 characters of two bytes each: past the 255 bytes of a POSIX name,
// within the 255 characters of a UTF-16 one.
std::string TwoHundredAccents() {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "\xc3\xa9";
  return name;
}

std::vector<NameCase> CasesFor(const Traits& is) {
  std::vector<NameCase> cases;
  for (const char c : std::string(":*?\"<>|\\")) {
    cases.push_back({std::string(1, c), std::string("a") + c + "b",
                     is.refusesWindowsCharacters ? Outcome::CannotOpen : Outcome::Log});
  }
  for (const char* device : {"CON", "aux"}) {
    cases.push_back({device, device, is.refusesDeviceNames ? Outcome::CannotOpen : Outcome::Log});
  }
  cases.push_back({"a byte that is no UTF-8", "caf\xe9",
                   is.namesInUtf16 ? Outcome::LibraryError : Outcome::Log});
  cases.push_back({"200 two-byte characters", TwoHundredAccents(),
                   is.namesInUtf16 ? Outcome::Log : Outcome::LibraryError});
  return cases;
}

Outcome KindOf(const std::string& message, const std::string& file) {
  if (message.empty()) return Outcome::Log;
  return message == CannotOpen(file) ? Outcome::CannotOpen : Outcome::LibraryError;
}

const std::string kOthers = "someone else's file";

class Names : public FileSystemTest {
 protected:
  // A folder of its own for each case, so that what a case leaves is its own.
  std::string FreshFolder() {
    std::string folder = Mounted().Folder() + "/case-" + std::to_string(++folders);
    std::filesystem::create_directory(folder);
    return folder;
  }

 private:
  int folders = 0;
};

TEST_P(Names, GiveTheirLogOrAnErrorAndLeaveNothingElse) {
  const std::string entry = EntryBytes(LogFormat::Text, LogLevel::Normal, "hh:mm:ss", "entry");
  std::map<std::string, std::string> refusals;  // by message, the names refused with it
  const std::vector<NameCase> cases = CasesFor(Is());
  for (const NameCase& c : cases) {
    const std::string folder = FreshFolder();
    const std::string file = folder + "/" + c.name + ".log";
    const std::string message = OutcomeOf([&] {
      CQuillet log(folder + "/" + c.name, LogFormat::Text);
      log.Write("entry", LogLevel::Normal);
    });
    EXPECT_EQ(KindOf(message, file), c.expected) << c.what << ": " << message;
    const Listing expected =
        message.empty() ? Listing{{c.name + ".log", File(kTextHeader + entry)}} : Listing{};
    EXPECT_EQ(ListingOf(folder), expected) << c.what;
    if (!message.empty()) {
      const std::string shown = message == CannotOpen(file) ? "\"Cannot open file\"" : message;
      refusals[shown] += (refusals[shown].empty() ? "" : " ") + c.what;
    }
  }

  // Someone's LOG.log beside a log started as "log".
  const std::string folder = FreshFolder();
  WriteFile(folder + "/LOG.log", kOthers);
  CQuillet(folder + "/log", LogFormat::Text).Write("entry", LogLevel::Normal);
  const Listing folded = {{"log.log", File(kTextHeader + entry)}};
  const Listing apart = {{"LOG.log", File(kOthers)}, {"log.log", File(kTextHeader + entry)}};
  EXPECT_EQ(ListingOf(folder), Is().foldsCase ? folded : apart)
      << "a file of the name in other case";

  std::cout << "Figure: names, " << Described() << ", " << cases.size() << " names: ";
  for (const auto& [message, names] : refusals)
    std::cout << "refused with " << message << ": " << names << "; ";
  std::cout << (refusals.empty() ? "every name taken; " : "the others taken; ")
            << "a file of the log's name in other case "
            << (ListingOf(folder) == folded ? "replaced by the log" : "kept") << "\n";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Names, ::testing::ValuesIn(EveryKind()), NameOf);

}  // namespace
}  // namespace filesystems
