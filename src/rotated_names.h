#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::detail {

// When a log's file is rotated: before an entry would take it past
// atBytes (0: never), and at the first entry of a new local day.
struct RotationRule {
  std::uint64_t atBytes = 0;
  int keep = 0;  // rotated files kept, 0 for all
  bool daily = false;

  bool IsOn() const { return atBytes != 0 || daily; }
};

// A local day as one number, YYYYMMDD, so that days compare as numbers.
int DayOf(const std::tm& time);

// The day of the "Created on DD/MM/YYYY" that a log's header holds near its
// start, or 0 where the bytes hold none.
int DayInHeader(std::string_view start);

// One rotated file's place among a log's files: numbered NAME.N.EXT (day
// 0), or dated NAME.YYYY-MM-DD.EXT (number 0) and NAME.YYYY-MM-DD.N.EXT.
struct RotatedFile {
  int day = 0;
  int number = 0;
  std::string name;  // the file's path, in the log's folder
};

// What one rotation does to the names, in this order: removes the files
// beyond those kept, renames each (from, to) pair, and gives the current
// file the name target.
struct RotationPlan {
  std::vector<std::string> removals;
  std::vector<std::pair<std::string, std::string>> renames;
  std::string target;
};

// The names of one log's files: the current NAME.EXT, the rotated ones and
// the new file that a rotation writes its header to before it takes the
// log's name.
class RotatedNames {
 public:
  RotatedNames(const std::string& fileName, std::string_view extension);

  const std::string& Current() const { return current; }
  std::string Next() const { return current + ".rotating"; }

  // The rotation of a file begun on fileDay, from the rotated files there
  // are now, by the rule's names.
  RotationPlan Plan(const RotationRule& rule, int fileDay) const;

 private:
  std::string Numbered(int number) const;
  std::string Dated(int day, int number) const;
  bool Parse(std::string_view leaf, RotatedFile& file) const;
  std::vector<RotatedFile> Listed() const;

  std::string current;
  std::string folder;
  std::string stemLeaf;  // the file's own name without the folder and the extension
  std::string extension;
};

}  // namespace quillet::detail
