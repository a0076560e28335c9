#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/log_pattern.h"
#include "support/numbered_entries.h"

// A log's files after rotations, read back in the order they were written:
// the rotated ones oldest first, then the current one.
namespace test_support {

// The numbers N of the files NAME.N.EXT in the folder, smallest first.
inline std::vector<long> RotatedNumbers(const std::filesystem::path& dir, const std::string& name,
                                        int format) {
  const std::string prefix = name + ".";
  const std::string extension = Extension(format);
  std::vector<long> numbers;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string leaf = entry.path().filename().string();
    if (leaf.size() <= prefix.size() + extension.size() || leaf.rfind(prefix, 0) != 0 ||
        leaf.substr(leaf.size() - extension.size()) != extension) {
      continue;
    }
    const std::string middle =
        leaf.substr(prefix.size(), leaf.size() - prefix.size() - extension.size());
    if (middle.find_first_not_of("0123456789") == std::string::npos) {
      numbers.push_back(std::stol(middle));
    }
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Who started the log: one object, or several that each started it with
// Append and closed it, leaving their headers and trailers among the
// entries, which the reading then takes out and counts.
enum class Starts { One, EachWithAppend };

// What the files of a log hold, each file's header and trailer taken off.
struct RotatedReading {
  std::vector<Numbered> entries;  // in the order of the files, and within each
  std::size_t files = 0;
  std::size_t filesWithoutHeader = 0;
  std::size_t pagesWithoutTrailer = 0;  // HTML files, the last one included when it was closed
  std::size_t strayBytes = 0;           // a trailer with entries after it among them
  std::string firstStray;
  std::size_t headersWithin = 0;  // whole ones among the entries, with Starts::EachWithAppend
  std::size_t trailersWithin = 0;
};

inline void ReadOneFile(const std::string& bytes, int format, std::string_view who,
                        bool endsWithTrailer, Starts starts, RotatedReading& reading) {
  std::string_view log = bytes;
  const std::string header = log_pattern::Header(format);
  const std::string trailer = log_pattern::Trailer(format);
  ++reading.files;
  if (log_pattern::Matches(log.substr(0, header.size()), header)) {
    log.remove_prefix(header.size());
  } else {
    ++reading.filesWithoutHeader;
  }
  if (!trailer.empty() && endsWithTrailer) {
    if (log.size() >= trailer.size() && log.substr(log.size() - trailer.size()) == trailer) {
      log.remove_suffix(trailer.size());
    } else {
      ++reading.pagesWithoutTrailer;
    }
  }
  std::string entries(log);
  if (starts == Starts::EachWithAppend) {
    reading.headersWithin += TakeOutEach(entries, header);
    reading.trailersWithin += TakeOutEach(entries, trailer);
  }
  const NumberedReading body = ReadNumbered(entries, format, who);
  if (reading.strayBytes == 0) reading.firstStray = body.firstStray;
  reading.strayBytes += body.strayBytes;
  reading.entries.insert(reading.entries.end(), body.entries.begin(), body.entries.end());
}

// The files given, oldest first; every one but the last is a rotated one,
// whose page ends with the trailer, and the last one does when it was closed.
inline RotatedReading ReadRotated(const std::vector<std::string>& files, int format,
                                  std::string_view who, bool lastClosed,
                                  Starts starts = Starts::One) {
  RotatedReading reading;
  for (std::size_t at = 0; at < files.size(); ++at) {
    ReadOneFile(ReadFile(files[at]), format, who, at + 1 < files.size() || lastClosed, starts,
                reading);
  }
  return reading;
}

// The numbered files of the log, oldest first, then the current one.
inline std::vector<std::string> NumberedLogFiles(const std::filesystem::path& dir,
                                                 const std::string& name, int format) {
  std::vector<std::string> files;
  const std::vector<long> numbers = RotatedNumbers(dir, name, format);
  for (auto number = numbers.rbegin(); number != numbers.rend(); ++number) {
    files.push_back((dir / (name + "." + std::to_string(*number) + Extension(format))).string());
  }
  files.push_back((dir / LogFile(name, format)).string());
  return files;
}

}  // namespace test_support
