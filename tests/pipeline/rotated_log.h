#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/log_pattern.h"
#include "support/numbered_entries.h"
#include "support/process.h"
#include "support/rotated_log.h"

// A log as rotation leaves it: its files, oldest first, read back as a user
// would (the compressed ones through gzip), entry by entry.
namespace pipeline {

using test_support::DepartureFrom;
using test_support::FindTool;
using test_support::Numbered;
using test_support::Process;

namespace fs = std::filesystem;

// The numbered writer's entries are "process P entry N".
inline constexpr std::string_view kNumberedWriter = "process";

// What one file of the log holds: its entries, read as
// test_support::ReadNumbered reads them.
struct LogPiece : test_support::NumberedReading {
  std::string name;
  std::string bytes;
  bool header = false;   // it starts with the log's header
  bool trailer = false;  // it ends with the log's trailer
};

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
  static_cast<test_support::NumberedReading&>(piece) =
      test_support::ReadNumbered(rest, format, kNumberedWriter);
  return piece;
}

// A file's bytes as a user reads them: a compressed one through gzip -dc.
inline std::string Contents(const std::string& file) {
  if (file.size() < 3 || file.compare(file.size() - 3, 3, ".gz") != 0) {
    return test_support::ReadFile(file);
  }
  const test_support::TempDir scratch;
  Process gzip({FindTool("gzip"), "-dc", file}, scratch / "out", scratch / "err");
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
inline std::map<long, std::vector<long>> NumbersByProcess(const std::vector<LogPiece>& pieces) {
  std::vector<test_support::Numbered> entries;
  for (const LogPiece& piece : pieces) {
    entries.insert(entries.end(), piece.entries.begin(), piece.entries.end());
  }
  return test_support::NumbersByWriter(entries);
}

inline bool Increasing(const std::vector<long>& numbers) {
  return std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<>()) ==
         numbers.end();
}

// A log that rotated itself by size: log.N.EXT, the highest number first,
// then the current log.EXT.
inline RotatedLog ReadOwnRotatedLog(const std::string& folder, int format) {
  RotatedLog rotated;
  for (const std::string& file : test_support::NumberedLogFiles(folder, "log", format)) {
    rotated.files.push_back(ReadPiece(file, test_support::ReadFile(file), format));
  }
  rotated.rotations = rotated.files.size() - 1;
  return rotated;
}

}  // namespace pipeline
