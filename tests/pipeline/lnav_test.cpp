// lnav, with the committed format installed as a user installs it (lnav -i
// into a HOME of the test's own), reads a log that Quillet wrote: which
// lines it takes for entries, at which level, with which time and text. lnav
// runs without a terminal (-n) and answers an SQL query in CSV; the texts
// come back in hexadecimal, since lnav 0.11 crashes printing a text that is
// not UTF-8 in its result table.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_pattern.h"
#include "support/process.h"

namespace {

using test_support::FindTool;
using test_support::Process;
using test_support::ReadFile;

const std::string kInstallLnav =
    "lnav is not installed: apt-get install lnav (./run.sh test installs it)";

// A row of lnav's table quillet_log: the line it starts on, its level, and
// the text lnav found after the marker (its body).
struct Row {
  std::size_t line = 0;
  std::string level;
  std::string time;
  std::string body;
};

bool operator==(const Row& a, const Row& b) {
  return a.line == b.line && a.level == b.level && a.time == b.time && a.body == b.body;
}

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "line " << row.line << " [" << row.level << "] " << row.time << " [" << row.body
             << "]";
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  }
  return bytes;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

class Lnav : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindTool("lnav").empty()) GTEST_SKIP() << "skipped: " << kInstallLnav;
    std::filesystem::create_directory(home);
    const std::string installed =
        Run({"-i", QUILLET_SOURCE_DIR "/tools/lnav/quillet_log.json"}, "lnav -i");
    ASSERT_TRUE(std::filesystem::exists(home + "/.lnav/formats/installed/quillet_log.json"))
        << "lnav -i did not install the format; it said:\n"
        << installed;
  }

  // lnav with the test's HOME, as `env HOME=... lnav ARGS`; what it printed.
  std::string Run(const std::vector<std::string>& arguments, const std::string& what) {
    std::vector<std::string> command = {FindTool("env"), "-u", "XDG_CONFIG_HOME", "HOME=" + home,
                                        FindTool("lnav")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Process lnav(command, dir / "lnav.out", dir / "lnav.err");
    lnav.Wait();
    const std::string said = ReadFile(dir / "lnav.out") + ReadFile(dir / "lnav.err");
    EXPECT_TRUE(lnav.Succeeded()) << what << " " << lnav.HowItEnded() << ", saying\n" << said;
    return ReadFile(dir / "lnav.out");
  }

  // Every row lnav makes of the log file, in order, its time in the
  // strftime format given.
  std::vector<Row> Rows(const std::string& file, const std::string& timeFormat = "%H:%M:%S") {
    const std::string query = ";SELECT log_line, log_level, strftime('" + timeFormat +
                              "', log_time), hex(log_body) FROM quillet_log";
    const std::string csv =
        Run({"-n", "-q", "-c", query, "-c", ":write-csv-to -", file}, "lnav -n");
    std::vector<Row> rows;
    std::vector<std::string> lines = Split(csv, '\n');
    for (std::size_t at = 1; at < lines.size(); ++at) {  // after the column names
      if (lines[at].empty()) continue;
      const std::vector<std::string> fields = Split(lines[at], ',');
      if (fields.size() != 4) {
        ADD_FAILURE() << "lnav wrote the row [" << lines[at] << "]";
        continue;
      }
      rows.push_back({std::stoul(fields[0]), fields[1], fields[2], FromHex(fields[3])});
    }
    return rows;
  }

  test_support::TempDir dir;
  const std::string home = dir / "home";
};

struct Entry {
  int level;
  std::string text;
  std::string shownLevel;
};

// The header's six lines come first, each a line of no level; every entry is
// then one row from its first line on, its level as lnav names it, its time
// and its text byte for byte; a text's second line is part of its entry.
TEST_F(Lnav, ReadsEveryEntryAsOneMessageOfItsLevelWithItsTextWhole) {
  const std::vector<Entry> entries = {
      {LogLevel::Normal, "A normal entry", "info"},
      {LogLevel::Warning, "A warning", "warning"},
      {LogLevel::Error, "An error", "error"},
      {7, "Level code 7 is an error", "error"},
      {-1, "Level code -1 is an error", "error"},
      {LogLevel::Normal, "<b>markup</b> & \"quotes\" as written", "info"},
      {LogLevel::Warning, "UTF-8 caf\xc3\xa9 \xe2\x86\x92, and Latin-1 \xe9t\xe9", "warning"},
      {LogLevel::Normal, "a\ttab", "info"},
      {LogLevel::Error, "", "error"},
      {LogLevel::Error, "a text of two lines:\nits second line", "error"},
      {LogLevel::Normal, "after the text of two lines", "info"},
  };
  const std::string file = dir / "log.log";
  {
    CQuillet log(dir / "log", LogFormat::Text);
    for (const Entry& entry : entries) log.Write(entry.text, entry.level);
  }

  const std::vector<std::string> lines = Split(ReadFile(file), '\n');
  std::vector<Row> expected;
  for (std::size_t line = 0; line < 6; ++line) {
    expected.push_back({line, "unknown", lines[6].substr(0, 8), lines[line]});
  }
  std::size_t line = 6;
  for (const Entry& entry : entries) {
    expected.push_back({line, entry.shownLevel, lines[line].substr(0, 8), entry.text});
    line += Split(entry.text, '\n').size();
  }
  const std::vector<Row> rows = Rows(file);
  EXPECT_EQ(rows, expected) << "lnav did not read the log " << file << ":\n" << ReadFile(file);

  std::size_t continued = 0;
  for (const Row& row : rows) continued += row.body.find('\n') != std::string::npos ? 1 : 0;
  std::cout << "Figure: lnav, format quillet_log, a log of " << lines.size() - 1
            << " lines: the 6 header lines of no level; " << rows.size() - 6 << " messages for "
            << entries.size() << " entries, each at its level, its text byte for byte ("
            << continued << " of two lines, joined by a line feed)\n";
}

// A text's line that looks like an entry is one for lnav, as for anyone who
// reads the file: the entry's text ends before it.
TEST_F(Lnav, TakesATextLineThatLooksLikeAnEntryForOne) {
  const std::string file = dir / "log.log";
  {
    CQuillet log(dir / "log", LogFormat::Text);
    log.Write("a text whose second line\n12:00:00 WARNING: looks like an entry", LogLevel::Normal);
  }
  const std::vector<Row> rows = Rows(file);
  ASSERT_EQ(rows.size(), 8U);
  EXPECT_EQ(rows[6].body, "a text whose second line");
  EXPECT_EQ(rows[7], (Row{7, "warning", "12:00:00", "looks like an entry"}));
}

// A DateTime stamp is the entry's date and time to the millisecond, as
// written, whatever the file's modification time.
TEST_F(Lnav, ReadsTheDateAndTheMillisecondOfADateTimeStamp) {
  const std::vector<Entry> entries = {
      {LogLevel::Normal, "A normal entry", "info"},
      {LogLevel::Warning, "A warning", "warning"},
      {LogLevel::Error, "a text of two lines:\nits second line", "error"},
      {7, "Level code 7 is an error", "error"},
  };
  const std::string file = dir / "log.log";
  {
    CQuillet log(dir / "log", LogFormat::Text,
                 {LogSync::Never, LogStart::Replace, LogStamp::DateTime});
    for (const Entry& entry : entries) log.Write(entry.text, entry.level);
  }
  std::filesystem::last_write_time(
      file, std::filesystem::last_write_time(file) + std::chrono::hours(24 * 40));

  const std::vector<std::string> lines = Split(ReadFile(file), '\n');
  constexpr std::size_t kDateAndTime = 23;  // "2027-01-02 20:07:23.123"
  std::vector<Row> expected;
  for (std::size_t line = 0; line < 6; ++line) {
    expected.push_back({line, "unknown", lines[6].substr(0, kDateAndTime), lines[line]});
  }
  std::size_t line = 6;
  for (const Entry& entry : entries) {
    expected.push_back({line, entry.shownLevel, lines[line].substr(0, kDateAndTime), entry.text});
    line += Split(entry.text, '\n').size();
  }
  EXPECT_EQ(Rows(file, "%Y-%m-%d %H:%M:%f"), expected)
      << "lnav did not read the log " << file << ":\n"
      << ReadFile(file);
}

// A log's rotated files, NAME.1.log, NAME.2.log, NAME.2027-01-02.log and
// NAME.2027-01-02.1.log, and logrotate's NAME.log-20270102-1798000000, are
// read as the current one is, in either stamp; a file of another name is
// left to other formats.
TEST_F(Lnav, ReadsEveryFileOfARotatedLogAndNoOtherName) {
  const std::vector<std::string> taken = {"log.log",
                                          "log.1.log",
                                          "log.2.log",
                                          "log.2027-01-02.log",
                                          "log.2027-01-02.1.log",
                                          "log.log-20270102-1798000000"};
  const std::vector<std::string> leftOut = {"log.txt", "log.logs", "log.1.html"};
  const std::string query =
      ";SELECT log_path, hex(log_body) FROM quillet_log WHERE log_level = 'info'";
  std::vector<std::string> arguments = {"-n", "-q", "-c", query, "-c", ":write-csv-to -"};
  int stamp = LogStamp::Time;
  for (const std::vector<std::string>* names : {&taken, &leftOut}) {
    for (const std::string& name : *names) {
      stamp = stamp == LogStamp::Time ? LogStamp::DateTime : LogStamp::Time;
      {
        CQuillet log(dir / "writing", LogFormat::Text, {LogSync::Never, LogStart::Replace, stamp});
        log.Write("the entry of " + name, LogLevel::Normal);
      }
      std::filesystem::rename(dir / "writing.log", dir / name);
      arguments.push_back(dir / name);
    }
  }

  std::map<std::string, std::string> bodies;  // by file name
  const std::vector<std::string> lines = Split(Run(arguments, "lnav -n"), '\n');
  for (std::size_t at = 1; at < lines.size(); ++at) {
    const std::vector<std::string> fields = Split(lines[at], ',');
    if (fields.size() != 2) continue;
    bodies[std::filesystem::path(fields[0]).filename().string()] = FromHex(fields[1]);
  }
  for (const std::string& name : taken) {
    EXPECT_EQ(bodies[name], "the entry of " + name) << "lnav did not read the file " << name;
  }
  for (const std::string& name : leftOut) {
    EXPECT_EQ(bodies.count(name), 0U) << "lnav read the file " << name << " as a Quillet log";
  }
}

}  // namespace
