#include "rotated_names.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstddef>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>

namespace quillet::detail {
namespace {

namespace fs = boost::filesystem;

// The digits at the given places, as a number, or -1 when one is no digit.
int DigitsAt(std::string_view text, std::size_t from, std::size_t count) {
  if (text.size() < from + count) return -1;
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Digits alone, as a number, or -1: at most eight of them, the first not 0,
// so that each number has one spelling.
int Number(std::string_view digits) {
  if (digits.empty() || digits.size() > 8 || digits.front() == '0') return -1;
  return DigitsAt(digits, 0, digits.size());
}

// YYYY-MM-DD as YYYYMMDD, or 0.
int DayInName(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return 0;
  const int year = DigitsAt(text, 0, 4);
  const int month = DigitsAt(text, 5, 2);
  const int day = DigitsAt(text, 8, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  return year * 10000 + month * 100 + day;
}

std::string DaySpelled(int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day / 10000, day / 100 % 100, day % 100);
  return text;
}

bool Older(const RotatedFile& a, const RotatedFile& b) {
  return std::tie(a.day, a.number) < std::tie(b.day, b.number);
}

}  // namespace

int DayOf(const std::tm& time) {
  return (time.tm_year + 1900) * 10000 + (time.tm_mon + 1) * 100 + time.tm_mday;
}

int DayInHeader(std::string_view start) {
  constexpr std::string_view kCreated = "Created on ";
  std::size_t at = start.find(kCreated);
  if (at == std::string_view::npos) return 0;
  at += kCreated.size();
  if (start.substr(at, 3) == "<i>") at += 3;
  const std::string_view date = start.substr(at, 10);
  if (date.size() != 10 || date[2] != '/' || date[5] != '/') return 0;
  const int day = DigitsAt(date, 0, 2);
  const int month = DigitsAt(date, 3, 2);
  const int year = DigitsAt(date, 6, 4);
  if (day < 1 || month < 1 || year < 0) return 0;
  return year * 10000 + month * 100 + day;
}

RotatedNames::RotatedNames(const std::string& fileName, std::string_view extension)
    : current(fileName), extension(extension) {
  const fs::path path(fileName);
  folder = path.parent_path().string();
  const std::string leaf = path.filename().string();
  stemLeaf = leaf.substr(0, leaf.size() - std::min(leaf.size(), extension.size()));
}

std::string RotatedNames::Numbered(int number) const {
  return current.substr(0, current.size() - extension.size()) + '.' + std::to_string(number) +
         extension;
}

std::string RotatedNames::Dated(int day, int number) const {
  std::string name = current.substr(0, current.size() - extension.size()) + '.' + DaySpelled(day);
  if (number > 0) name += '.' + std::to_string(number);
  return name + extension;
}

// NAME.N.EXT, NAME.YYYY-MM-DD.EXT or NAME.YYYY-MM-DD.N.EXT, the name
// without its folder.
bool RotatedNames::Parse(std::string_view leaf, RotatedFile& file) const {
  if (leaf.size() <= stemLeaf.size() + 1 + extension.size() ||
      leaf.substr(0, stemLeaf.size()) != stemLeaf || leaf[stemLeaf.size()] != '.' ||
      leaf.substr(leaf.size() - extension.size()) != extension) {
    return false;
  }
  const std::string_view middle =
      leaf.substr(stemLeaf.size() + 1, leaf.size() - stemLeaf.size() - 1 - extension.size());
  file.day = DayInName(middle.substr(0, 10));
  if (file.day == 0) {
    file.number = Number(middle);
    return file.number > 0;
  }
  if (middle.size() == 10) {
    file.number = 0;
    return true;
  }
  file.number = middle[10] == '.' ? Number(middle.substr(11)) : -1;
  return file.number > 0;
}

// The rotated files of this log in its folder. A folder that cannot be
// listed holds none that the rotation can see.
std::vector<RotatedFile> RotatedNames::Listed() const {
  std::vector<RotatedFile> files;
  boost::system::error_code failure;
  const fs::path where = folder.empty() ? fs::path(".") : fs::path(folder);
  for (fs::directory_iterator entry(where, failure), end; !failure && entry != end;
       entry.increment(failure)) {
    RotatedFile file;
    const std::string leaf = entry->path().filename().string();
    if (!Parse(leaf, file)) continue;
    file.name = folder.empty() ? leaf : (fs::path(folder) / leaf).string();
    files.push_back(std::move(file));
  }
  return files;
}

// Numbered files move up one, NAME.1.EXT taking the current file; those
// from NAME.KEEP.EXT up go first. Dated files keep their names, the day's
// next number taking the current file, and the oldest beyond those kept go.
RotationPlan RotatedNames::Plan(const RotationRule& rule, int fileDay) const {
  std::vector<RotatedFile> files = Listed();
  RotationPlan plan;
  if (!rule.daily) {
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const RotatedFile& file) { return file.day != 0; }),
                files.end());
    int top = 0;
    while (std::any_of(files.begin(), files.end(),
                       [&](const RotatedFile& file) { return file.number == top + 1; })) {
      ++top;
    }
    for (const RotatedFile& file : files) {
      if (rule.keep > 0 && file.number >= rule.keep) plan.removals.push_back(file.name);
    }
    if (rule.keep > 0) top = std::min(top, rule.keep - 1);
    for (int number = top; number >= 1; --number) {
      plan.renames.emplace_back(Numbered(number), Numbered(number + 1));
    }
    plan.target = Numbered(1);
    return plan;
  }
  files.erase(std::remove_if(files.begin(), files.end(),
                             [](const RotatedFile& file) { return file.day == 0; }),
              files.end());
  int next = 0;
  for (const RotatedFile& file : files) {
    if (file.day == fileDay) next = std::max(next, file.number + 1);
  }
  plan.target = Dated(fileDay, next);
  if (rule.keep > 0 && files.size() >= static_cast<std::size_t>(rule.keep)) {
    std::sort(files.begin(), files.end(), Older);
    const std::size_t beyond = files.size() + 1 - static_cast<std::size_t>(rule.keep);
    for (std::size_t i = 0; i < beyond; ++i) plan.removals.push_back(files[i].name);
  }
  return plan;
}

}  // namespace quillet::detail
