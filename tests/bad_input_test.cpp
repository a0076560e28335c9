// Awkward names and texts: each either ends in the documented error or in a
// file holding exactly the layout's bytes, and no other file is touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "logwriter/quillet.h"
#include "tests/log_pattern.h"
#include "tests/test_support.h"

namespace {

using namespace test_support;
using log_pattern::Entry;
using log_pattern::Header;
using log_pattern::Holds;
using log_pattern::Trailer;
namespace fs = std::filesystem;

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.insert(entry.path().lexically_relative(dir).string());
  }
  return names;
}

// Makes a directory the working directory for its lifetime.
class CWorkingDirectory {
 public:
  explicit CWorkingDirectory(const fs::path& dir) : previous(fs::current_path()) {
    fs::current_path(dir);
  }
  ~CWorkingDirectory() { fs::current_path(previous); }
  CWorkingDirectory(const CWorkingDirectory&) = delete;
  CWorkingDirectory& operator=(const CWorkingDirectory&) = delete;

 private:
  fs::path previous;
};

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
    const CWorkingDirectory here(dir.path());
    // Where the name past the limit would land if it were cut short.
    const std::string bystander = (std::string(NAME_MAX - 4, 'n') + ".html").substr(0, NAME_MAX);
    WriteFile(bystander, "someone else's file");
    const std::set<std::string> before = Listing(dir.path());
    const std::string file = c.name + (c.format == LogFormat::Html ? ".html" : ".log");

    int refusal = 0;
    try {
      CQuillet(c.name, c.format).Write("entry", LogLevel::Normal);
    } catch (const boost::filesystem::filesystem_error& error) {
      refusal = error.code().value();
    }

    EXPECT_EQ(refusal, c.refusal) << c.what;
    std::set<std::string> expected = before;
    if (c.refusal == 0) {
      expected.insert(file);
      EXPECT_TRUE(
          Holds(ReadFile(file),
                Header(c.format) + Entry(c.format, LogLevel::Normal, "entry") + Trailer(c.format)))
          << c.what;
    }
    EXPECT_EQ(Listing(dir.path()), expected) << c.what << ": other files were touched";
    EXPECT_EQ(ReadFile(bystander), "someone else's file") << c.what;
  }
  std::cout << "Figure: bad names: " << std::size(cases)
            << " cases, each a log of exactly the layout's bytes or the library's error; no other "
               "file touched\n";
}

// A NUL would cut the name short at the system call: no call may reach the
// shorter name, not even after Open left the log open on the longer one.
TEST(BadInput, AfterANameWithANulByteEveryCallIsRefusedAndTheShorterNameIsUntouched) {
  const TempDir dir;
  WriteFile(dir / "a", "someone else's file");
  CQuillet quillet(dir / "other", LogFormat::Text);
  quillet.Close();
  const std::set<std::string> before = Listing(dir.path());

  EXPECT_THROW(quillet.Open(dir / std::string("a\0b", 3), LogFormat::Text),
               boost::filesystem::filesystem_error);
  EXPECT_THROW(quillet.Write("entry", LogLevel::Normal), boost::filesystem::filesystem_error);
  EXPECT_THROW(quillet.Close(), boost::filesystem::filesystem_error);
  EXPECT_EQ(Listing(dir.path()), before);
  EXPECT_EQ(ReadFile(dir / "a"), "someone else's file");
}

std::string MebibyteOfEveryByte() {
  std::string text(1u << 20, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i % 256);
  return text;
}

struct TextCase {
  const char* what;
  std::string text;
};

TEST(BadInput, TextsStandInTheFileExactlyAsTheLayoutSays) {
  const TextCase cases[] = {
      {"1 MiB of every byte value", MebibyteOfEveryByte()},
      {"NUL bytes", std::string("a\0b\0", 4)},
      {"line feeds", "one\ntwo\n"},
      {"carriage returns", "one\rtwo\r\n"},
      {"invalid UTF-8", "\xc3\x28 \xa0\xa1 \xed\xa0\x80 \xff\xfe \xf8\x88\x80\x80\x80"},
  };
  for (const auto& c : cases) {
    for (const int format : {LogFormat::Text, LogFormat::Html}) {
      const TempDir dir;
      const std::string file = dir / (format == LogFormat::Html ? "log.html" : "log.log");
      CQuillet(dir / "log", format).Write(c.text, LogLevel::Warning);

      EXPECT_TRUE(Holds(ReadFile(file), Header(format) + Entry(format, LogLevel::Warning, c.text) +
                                            Trailer(format)))
          << c.what << " in format " << format;
      EXPECT_EQ(Listing(dir.path()), std::set<std::string>{fs::path(file).filename().string()})
          << c.what << " in format " << format << ": other files were touched";
    }
  }
  std::cout << "Figure: bad texts: " << std::size(cases)
            << " texts in both layouts, each exactly the layout's bytes\n";
}

}  // namespace
