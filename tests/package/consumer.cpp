// A program of a project that uses Quillet: writes a log and reads it back.
// The exit status tells whether the log holds what was written.
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <string>

#include "logwriter/quillet.h"

int main() {
  try {
    CQuillet log("consumer", LogFormat::Text);
    log.Write("written by a consumer", LogLevel::Warning);
  } catch (const CQuillet::Exception& error) {
    std::cerr << error.GetMessage() << '\n';
    return 1;
  }
  std::ifstream file("consumer.log", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // The header and the one entry, at whatever time they were written.
  const std::regex expected(R"(\t    \|-------\|\n\t    \|Quillet\|\n\t    \|-------\|\n)"
                            R"(Created on \d\d/\d\d/\d{4} at \d\d:\d\d:\d\d\n\*{33}\n\n)"
                            R"(\d\d:\d\d:\d\d WARNING: written by a consumer\n)");
  if (!std::regex_match(bytes, expected)) {
    std::cerr << "consumer.log does not hold the header and the entry; it holds:\n" << bytes;
    return 1;
  }
  return 0;
}
