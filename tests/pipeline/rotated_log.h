#pragma once

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logwriter/quillet.h"
#include "tests/support/files.h"
#include "tests/support/log_pattern.h"
#include "tests/support/process.h"

// A log as rotation leaves it: its files, oldest first, read back as a user
// would (the compressed ones through gzip), entry by entry.
namespace pipeline {

using test_support::CProcess;
using test_support::FindTool;

namespace fs = std::filesystem;

// An entry of the numbered writer: "process P entry N".
struct Numbered {
  int process = 0;
  long number = 0;
};

inline std::string EntryText(const Numbered& entry) {
  return "process " + std::to_string(entry.process) + " entry " + std::to_string(entry.number);
}

// The writer's levels go normal, warning, error in turn.
inline int LevelOf(const Numbered& entry) { return static_cast<int>(entry.number % 3); }

// What one file of the log holds.
struct LogPiece {
  std::string name;
  std::string bytes;
  bool header = false;   // it starts with the log's header
  bool trailer = false;  // it ends with the log's trailer
  std::vector<Numbered> entries;
  std::size_t strayBytes = 0;  // bytes of no whole entry, a last entry cut short included
  std::string firstStray;
};

template <typename Number>
bool ParseNumber(std::string_view& text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

// The writer's entry that these bytes are, whole, in the layout; none if
// they are anything else.
inline std::optional<Numbered> EntryIn(std::string_view bytes, int format) {
  constexpr std::string_view kProcess = "process ";
  constexpr std::string_view kEntry = " entry ";
  Numbered entry;
  std::string_view text = bytes.substr(std::min(bytes.find(kProcess), bytes.size()));
  if (text.substr(0, kProcess.size()) != kProcess) return std::nullopt;
  text.remove_prefix(kProcess.size());
  if (!ParseNumber(text, entry.process) || text.substr(0, kEntry.size()) != kEntry) {
    return std::nullopt;
  }
  text.remove_prefix(kEntry.size());
  if (!ParseNumber(text, entry.number)) return std::nullopt;
  if (!test_support::log_pattern::Matches(
          bytes, test_support::log_pattern::Entry(format, LevelOf(entry), EntryText(entry)))) {
    return std::nullopt;
  }
  return entry;
}

// The length of the next `lines` lines, or of what is left when it has fewer.
inline std::size_t LinesLength(std::string_view bytes, std::size_t lines) {
  std::size_t length = 0;
  for (; lines > 0 && length < bytes.size(); --lines) {
    length = std::min(bytes.find('\n', length), bytes.size() - 1) + 1;
  }
  return length;
}

inline LogPiece ReadPiece(std::string name, std::string bytes, int format) {
  LogPiece piece;
  piece.name = std::move(name);
  piece.bytes = std::move(bytes);
  std::string_view rest = piece.bytes;
  const std::string header = test_support::log_pattern::Header(format);
  if (test_support::log_pattern::Matches(rest.substr(0, header.size()), header)) {
    piece.header = true;
    rest.remove_prefix(header.size());
  }
  const std::string trailer = test_support::log_pattern::Trailer(format);
  if (!trailer.empty() && rest.size() >= trailer.size() &&
      rest.substr(rest.size() - trailer.size()) == trailer) {
    piece.trailer = true;
    rest.remove_suffix(trailer.size());
  }
  const std::size_t linesPerEntry = format == LogFormat::Html ? 2 : 1;
  while (!rest.empty()) {
    const std::size_t length = LinesLength(rest, linesPerEntry);
    if (const auto entry = EntryIn(rest.substr(0, length), format)) {
      piece.entries.push_back(*entry);
      rest.remove_prefix(length);
      continue;
    }
    const std::size_t line = LinesLength(rest, 1);
    if (piece.firstStray.empty()) piece.firstStray = rest.substr(0, line);
    piece.strayBytes += line;
    rest.remove_prefix(line);
  }
  return piece;
}

// A file's bytes as a user reads them: a compressed one through gzip -dc.
inline std::string Contents(const std::string& file) {
  if (file.size() < 3 || file.compare(file.size() - 3, 3, ".gz") != 0) {
    return test_support::ReadFile(file);
  }
  const test_support::TempDir scratch;
  CProcess gzip({FindTool("gzip"), "-dc", file}, scratch / "out", scratch / "err");
  gzip.Wait();
  if (!gzip.Succeeded()) {
    throw std::runtime_error("gzip -dc " + file + ": " + test_support::ReadFile(scratch / "err"));
  }
  return test_support::ReadFile(scratch / "out");
}

// The stamp that logrotate's dateext gave a rotated file of the log, its
// day and second (log.log-20261223-1798059353.gz,
// log-20261223-1798059353.html.gz), or none for a file it did not rotate.
inline std::optional<std::string> RotationStamp(const std::string& name, const std::string& log) {
  const fs::path path(log);
  for (const std::string& prefix : {path.filename().string() + "-", path.stem().string() + "-"}) {
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string stamp =
        name.substr(prefix.size(), name.find('.', prefix.size()) - prefix.size());
    const auto digitOrDash = [](unsigned char c) { return std::isdigit(c) != 0 || c == '-'; };
    if (!stamp.empty() && std::all_of(stamp.begin(), stamp.end(), digitOrDash)) return stamp;
  }
  return std::nullopt;
}

// The files of the log `log` in its folder, read: the rotated ones oldest
// first, in the order of their stamps as logrotate sorts them, then the log
// itself unless a last rotation took it away. Files logrotate moved aside as
// "*.backup" come in `backups`.
struct RotatedLog {
  std::vector<LogPiece> files;
  std::vector<LogPiece> backups;
  std::vector<std::string> stamps;  // of the rotated files, oldest first
  std::size_t rotations = 0;
};

inline RotatedLog ReadRotatedLog(const std::string& log, int format) {
  std::map<std::string, std::string> rotated;
  std::vector<std::string> backups;
  for (const auto& item : fs::directory_iterator(fs::path(log).parent_path())) {
    const std::string name = item.path().filename().string();
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ".backup") == 0) {
      backups.push_back(item.path().string());
    } else if (const auto stamp = RotationStamp(name, log)) {
      rotated[*stamp] = item.path().string();
    }
  }
  RotatedLog read;
  read.rotations = rotated.size();
  for (const auto& [stamp, file] : rotated) {
    read.files.push_back(ReadPiece(fs::path(file).filename().string(), Contents(file), format));
    read.stamps.push_back(stamp);
  }
  if (fs::exists(log)) {
    read.files.push_back(
        ReadPiece(fs::path(log).filename().string(), test_support::ReadFile(log), format));
  }
  for (const std::string& file : backups) {
    read.backups.push_back(ReadPiece(fs::path(file).filename().string(), Contents(file), format));
  }
  return read;
}

// Each writer process's entry numbers, in the order the pieces hold them.
inline std::map<int, std::vector<long>> NumbersByProcess(const std::vector<LogPiece>& pieces) {
  std::map<int, std::vector<long>> numbers;
  for (const LogPiece& piece : pieces) {
    for (const Numbered& entry : piece.entries) numbers[entry.process].push_back(entry.number);
  }
  return numbers;
}

// Where a process's numbers depart from 0, 1, ..., count - 1, in words; empty
// when they are exactly that.
inline std::string DepartureFrom(const std::vector<long>& numbers, long count) {
  for (std::size_t at = 0; at < numbers.size(); ++at) {
    if (numbers[at] != static_cast<long>(at)) {
      return "entry " + std::to_string(at) + " is " + std::to_string(numbers[at]);
    }
  }
  if (static_cast<long>(numbers.size()) != count) {
    return std::to_string(numbers.size()) + " entries where " + std::to_string(count) +
           " were written";
  }
  return "";
}

inline bool Increasing(const std::vector<long>& numbers) {
  return std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<>()) ==
         numbers.end();
}

}  // namespace pipeline
