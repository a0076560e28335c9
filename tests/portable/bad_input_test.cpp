// Awkward names and texts: each either ends in the documented error or in a
// file holding exactly the layout's bytes, and no other file is touched.
// The names at the limits of each platform are tested beside it.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/messages.h"

namespace {

using namespace test_support;
using namespace log_pattern;
namespace fs = std::filesystem;

// A NUL would cut the name short at the system call: no call may reach the
// shorter name. Such a name never opens, so Open leaves the object closed.
TEST(BadInput, ANameWithANulByteIsRefusedAndTheShorterNameIsUntouched) {
  const TempDir dir;
  WriteFile(dir / "a", "someone else's file");
  const std::string name = dir / std::string("a\0b", 3);
  EXPECT_THROW(CQuillet(name, LogFormat::Text), boost::filesystem::filesystem_error);
  EXPECT_EQ(FilesUnder(dir.Path()), std::set<std::string>{"a"});

  CQuillet quillet(dir / "other", LogFormat::Text);
  quillet.Close();
  const std::set<std::string> before = FilesUnder(dir.Path());
  EXPECT_THROW(quillet.Open(name, LogFormat::Text), boost::filesystem::filesystem_error);
  EXPECT_FALSE(quillet.IsOpen());
  EXPECT_EQ(MessageOf([&] { quillet.Write("entry", LogLevel::Normal); }), kNotOpened);
  EXPECT_EQ(MessageOf([&] { quillet.Close(); }), kNotOpened);
  EXPECT_EQ(FilesUnder(dir.Path()), before);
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
      const std::string file = LogFile(dir / "log", format);
      CQuillet(dir / "log", format).Write(c.text, LogLevel::Warning);

      EXPECT_TRUE(Holds(ReadFile(file), Header(format) + Entry(format, LogLevel::Warning, c.text) +
                                            Trailer(format)))
          << c.what << " in format " << format;
      EXPECT_EQ(FilesUnder(dir.Path()), std::set<std::string>{fs::path(file).filename().string()})
          << c.what << " in format " << format << ": other files were touched";
    }
  }
  std::cout << "Figure: bad texts: " << std::size(cases)
            << " texts in both layouts, each exactly the layout's bytes\n";
}

}  // namespace
