// Names at the limits of POSIX file systems: each gives its log or
// Boost.Filesystem's error, and no other file is touched.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/working_directory.h"

namespace {

using namespace test_support;
using namespace log_pattern;
namespace fs = std::filesystem;

// Each folder name is 200 bytes, within NAME_MAX, so only the total length breaks a limit. With
// Linux's PATH_MAX of 4096 the loop stops after 21 folders of 201 bytes, 4221 in all, before "log"
// is added.
std::string PathPastTheLimit() {
  std::string path;
  while (path.size() <= PATH_MAX) path += std::string(200, 'd') + "/";
  return path + "log";
}

struct NameCase {
  const char* what;
  std::string name;
  int format;
  int refusal;  // the error the file-system library reports, or 0 for a new log
};

TEST(BadInput, NamesGiveTheirLogOrTheLibrarysErrorAndTouchNothingElse) {
  // The names near the limit count the five bytes of ".html": with a NAME_MAX of 255, 250 bytes of
  // name make exactly 255, and 251 make 256.
  const NameCase cases[] = {
      {"an empty name", "", LogFormat::Html, 0},
      {"spaces and bytes that are not ASCII", "my log \xc3\xa9t\xc3\xa9 \xff\x01", LogFormat::Text,
       0},
      {"a name exactly at the name limit with its extension", std::string(NAME_MAX - 5, 'n'),
       LogFormat::Html, 0},
      {"a name one byte past the name limit", std::string(NAME_MAX - 4, 'n'), LogFormat::Html,
       ENAMETOOLONG},
      {"a path past the path limit", PathPastTheLimit(), LogFormat::Text, ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    const WorkingDirectory here(dir.Path());
    // Where the name past the limit would land if it were cut short.
    const std::string bystander = (std::string(NAME_MAX - 4, 'n') + ".html").substr(0, NAME_MAX);
    // For a NAME_MAX of 255 this is 251 times 'n' and ".htm". It must exist before the listing
    // below, which then counts it among the files that stay.
    WriteFile(bystander, "someone else's file");
    const std::set<std::string> before = FilesUnder(dir.Path());
    const std::string file = LogFile(c.name, c.format);

    int refusal = 0;
    try {
      // The temporary is destroyed at the end of this statement, so the trailer is expected in the
      // file when it is read below.
      CQuillet(c.name, c.format).Write("entry", LogLevel::Normal);
    } catch (const boost::filesystem::filesystem_error& error) {
      refusal = error.code().value();
    }

    EXPECT_EQ(refusal, c.refusal) << c.what;
    // After a refusal the set stays as it was, so even an empty file left behind fails the case.
    std::set<std::string> expected = before;
    if (c.refusal == 0) {
      expected.insert(file);
      EXPECT_TRUE(
          Holds(ReadFile(file),
                Header(c.format) + Entry(c.format, LogLevel::Normal, "entry") + Trailer(c.format)))
          << c.what;
    }
    EXPECT_EQ(FilesUnder(dir.Path()), expected) << c.what << ": other files were touched";
    // The listing compares names alone; a write into the bystander shows only in its bytes.
    EXPECT_EQ(ReadFile(bystander), "someone else's file") << c.what;
  }
  std::cout << "Figure: bad names: " << std::size(cases)
            << " cases, each a log of exactly the layout's bytes or the library's error; no other "
               "file touched\n";
}

}  // namespace
