// Symbolic links at the log's name, on a POSIX file system. The plain Open
// removes a link it finds there, an Append start refuses it and leaves it,
// and neither touches what the link points to; Write and Close refuse one,
// so a link planted in the log's folder cannot make the log write a file
// elsewhere.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/listing.h"
#include "support/log_bytes.h"
#include "support/messages.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string kOthers = "someone else's file";

std::string Returns(const std::string&) { return ""; }
std::string Loops(const std::string&) { return LibraryError(ELOOP); }
std::string RefusedAsALink(const std::string& file) { return CannotOpen(file) + Because(ELOOP); }
std::string RefusedAsNoFolder(const std::string& file) {
  return CannotOpen(file) + Because(ENOTDIR);
}

struct LinkCase {
  const char* what;
  std::function<void(const TempDir&)> put;
  const char* name;
  std::string (*outcome)(const std::string& file);
  Listing after;
};

// Starts a log with the options at each case's name, in a folder of its own.
template <std::size_t count>
void ExpectEach(const LinkCase (&cases)[count], const CQuillet::Options& options) {
  for (const LinkCase& c : cases) {
    const TempDir dir;
    c.put(dir);
    const std::string name = dir / c.name;
    const std::string outcome =
        OutcomeWithReasonOf([&] { CQuillet quillet(name, LogFormat::Text, options); });
    EXPECT_EQ(outcome, c.outcome(name + ".log")) << c.what;
    EXPECT_EQ(ListingOf(dir.Path()), c.after) << c.what;
  }
}

TEST(LinksAtTheName, OpenRemovesALinkAndNeverTouchesWhereItPoints) {
  const LinkCase cases[] = {
      {"a dangling link",
       [](const TempDir& dir) { fs::create_symlink("missing", dir / "log.log"); }, "log", Returns,
       Listing{{"log.log", File(kTextHeader)}}},
      {"a link into a missing folder",
       [](const TempDir& dir) { fs::create_symlink("nofolder/log.log", dir / "log.log"); }, "log",
       Returns, Listing{{"log.log", File(kTextHeader)}}},
      {"a link to someone else's file",
       [](const TempDir& dir) {
         WriteFile(dir / "other.txt", kOthers);
         fs::create_symlink("other.txt", dir / "log.log");
       },
       "log", Returns, Listing{{"log.log", File(kTextHeader)}, {"other.txt", File(kOthers)}}},
      {"a link to a folder",
       [](const TempDir& dir) {
         fs::create_directory(dir / "kept");
         WriteFile(dir / "kept/inside", kOthers);
         fs::create_symlink("kept", dir / "log.log");
       },
       "log", Returns,
       Listing{{"log.log", File(kTextHeader)}, {"kept", "folder"}, {"kept/inside", File(kOthers)}}},
      {"a path through a file", [](const TempDir& dir) { WriteFile(dir / "plain", kOthers); },
       "plain/log", RefusedAsNoFolder, Listing{{"plain", File(kOthers)}}},
      {"a path through a loop of links",
       [](const TempDir& dir) { fs::create_symlink("loop", dir / "loop"); }, "loop/log", Loops,
       Listing{{"loop", "link to loop"}}},
  };
  ExpectEach(cases, {});
}

// An Append start removes nothing: the link stays, refused, and nothing is
// made or written where it points.
TEST(LinksAtTheName, AnAppendStartRefusesALinkAndLeavesIt) {
  const LinkCase cases[] = {
      {"a dangling link",
       [](const TempDir& dir) { fs::create_symlink("missing", dir / "log.log"); }, "log",
       RefusedAsALink, Listing{{"log.log", "link to missing"}}},
      {"a link to someone else's file",
       [](const TempDir& dir) {
         WriteFile(dir / "other.txt", kOthers);
         fs::create_symlink("other.txt", dir / "log.log");
       },
       "log", RefusedAsALink,
       Listing{{"log.log", "link to other.txt"}, {"other.txt", File(kOthers)}}},
      {"a link to a folder",
       [](const TempDir& dir) {
         fs::create_directory(dir / "kept");
         fs::create_symlink("kept", dir / "log.log");
       },
       "log", RefusedAsALink, Listing{{"log.log", "link to kept"}, {"kept", "folder"}}},
      {"a path through a file", [](const TempDir& dir) { WriteFile(dir / "plain", kOthers); },
       "plain/log", RefusedAsNoFolder, Listing{{"plain", File(kOthers)}}},
      {"a path through a loop of links",
       [](const TempDir& dir) { fs::create_symlink("loop", dir / "loop"); }, "loop/log",
       RefusedAsALink, Listing{{"loop", "link to loop"}}},
  };
  ExpectEach(cases, {LogLevel::Normal, LogStart::Append});
}

// A link put at the name after Open, even to another log on purpose, is
// refused: the call reports it, and the file it points to keeps its bytes.
TEST(LinksAtTheName, WriteAndCloseRefuseALinkPutThereAfterOpen) {
  const TempDir dir;
  const std::string file = dir / "log.log";
  CQuillet quillet(dir / "log", LogFormat::Text);
  WriteFile(dir / "all.log", "earlier entries\n");
  fs::remove(file);
  fs::create_symlink("all.log", file);

  EXPECT_EQ(OutcomeWithReasonOf([&] { quillet.Write("through the link", LogLevel::Warning); }),
            RefusedAsALink(file));
  EXPECT_EQ(OutcomeWithReasonOf([&] { quillet.Close(); }), RefusedAsALink(file));

  EXPECT_EQ(ListingOf(dir.Path()),
            (Listing{{"log.log", "link to all.log"}, {"all.log", File("earlier entries\n")}}));
}

}  // namespace
