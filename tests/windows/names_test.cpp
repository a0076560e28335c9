// Names as Windows takes them, here as Wine does: the bytes of a name are
// read in the ANSI code page, and a name the platform refuses cannot be
// opened. Nothing else is touched.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <set>
#include <string>

#include "api_windows.h"
#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/messages.h"

namespace {

using namespace test_support;

struct NameCase {
  const char* what;
  std::string name;
  const wchar_t* file;  // the file made, or nullptr where the name is refused
};

TEST(WindowsNames, ANameIsReadInTheCodePageOrRefusedAndNothingElseIsTouched) {
  ASSERT_EQ(GetACP(), 1252u) << "the cases below are for the Western code page";
  const NameCase cases[] = {
      {"an empty name", "", L".log"},
      {"bytes that are not ASCII, as Western letters", "caf\xe9 \xff", L"caf\u00e9 \u00ff.log"},
      {"UTF-8 bytes, as two letters each", "\xc3\xa9", L"\u00c3\u00a9.log"},
      {"a control byte", "bell\x07", nullptr},
      {"a character Windows reserves", "why?", nullptr},
      {"a name past 255 characters with its extension", std::string(252, 'n'), nullptr},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    WriteFile(dir / "bystander", "someone else's file");
    // Joined by hand: MinGW's std::filesystem would hand the bytes back as UTF-8.
    const std::string name = dir.Path().string() + '\\' + c.name;

    const std::string message = MessageOf([&] { CQuillet(name, LogFormat::Text); });

    std::set<std::wstring> expected{L"bystander"};
    if (c.file != nullptr) {
      EXPECT_EQ(message, "") << c.what;
      expected.insert(c.file);
    } else {
      EXPECT_EQ(message, CannotOpen(name + ".log")) << c.what;
    }
    std::set<std::wstring> made;
    for (const auto& entry : boost::filesystem::directory_iterator(dir.Path().wstring())) {
      made.insert(entry.path().filename().wstring());
    }
    EXPECT_EQ(made, expected) << c.what;
    EXPECT_EQ(ReadFile(dir / "bystander"), "someone else's file") << c.what;
  }
}

}  // namespace
