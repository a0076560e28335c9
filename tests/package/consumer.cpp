// A program of a project that uses Quillet: writes a log and reads it back,
// then meets two errors of Boost.Filesystem and one of Quillet's own. The
// exit status tells whether the log holds what was written, each error of
// Boost's came as Boost's own type, its code one that this program's
// Boost.System takes for what happened, and Quillet's reached a handler of
// std::exception alone with its message.
#include <boost/filesystem.hpp>
#include <boost/system/error_code.hpp>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <string>

#include "logwriter/quillet.h"

namespace {

namespace errc = boost::system::errc;

bool WritesTheLog() {
  try {
    CQuillet log("consumer", LogFormat::Text);
    log.Write("written by a consumer", LogLevel::Warning);
  } catch (const CQuillet::Exception& error) {
    std::cerr << error.GetMessage() << '\n';
    return false;
  }
  // Read as text, since on Windows the log's lines end as text files' do.
  std::ifstream file("consumer.log");
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // The header and the one entry, at whatever time they were written.
  const std::regex expected(R"(\t    \|-------\|\n\t    \|Quillet\|\n\t    \|-------\|\n)"
                            R"(Created on \d\d/\d\d/\d{4} at \d\d:\d\d:\d\d\n\*{33}\n\n)"
                            R"(\d\d:\d\d:\d\d WARNING: written by a consumer\n)");
  if (!std::regex_match(bytes, expected)) {
    std::cerr << "consumer.log does not hold the header and the entry; it holds:\n" << bytes;
    return false;
  }
  return true;
}

// Opening the log called name fails in Boost.Filesystem with the condition
// expected, in the category given.
bool FailsInBoost(const std::string& what, const std::string& name, errc::errc_t expected,
                  const boost::system::error_category& category) {
  try {
    CQuillet log(name, LogFormat::Text);
    std::cerr << what << ": no error\n";
  } catch (const boost::filesystem::filesystem_error& error) {
    if (error.code() == expected && error.code().category() == category) return true;
    std::cerr << what << ": " << error.what() << ", code " << error.code() << ", not "
              << category.name() << ' ' << make_error_code(expected).message() << '\n';
  } catch (const CQuillet::Exception& error) {
    std::cerr << what << ": " << error.GetMessage() << '\n';
  }
  return false;
}

// A program that catches std::exception alone, as most do, across the
// library's boundary where the library is shared.
bool TellsAHandlerOfStdException() {
  try {
    CQuillet log("missing/log", LogFormat::Text);
    std::cerr << "a log in a missing folder: no error\n";
  } catch (const std::exception& error) {
    const std::string expected = "CQuillet Exception : Cannot open file \"missing/log.log\"";
    if (error.what() == expected) return true;
    std::cerr << "a log in a missing folder, caught as std::exception: " << error.what() << '\n';
  }
  return false;
}

}  // namespace

int main() {
  boost::filesystem::create_directories("stuck.log/inside");
  const bool passed = WritesTheLog() &
                      FailsInBoost("a name with a NUL byte", std::string("nul\0byte", 8),
                                   errc::invalid_argument, boost::system::generic_category()) &
                      FailsInBoost("an old log that cannot be removed", "stuck",
                                   errc::directory_not_empty, boost::system::system_category()) &
                      TellsAHandlerOfStdException();
  return passed ? 0 : 1;
}
