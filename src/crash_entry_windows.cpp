#include <string>

#include "crash_entry.h"
#include "logwriter/quillet.h"

// The crash entry is POSIX's for now: on Windows the option is refused, so
// that no one counts on an entry that would never come.
namespace quillet::detail {

int HoldCrashEntry(const std::string& /*fileName*/, int /*format*/, bool /*synced*/) {
  throw CQuillet::Exception("The option crashEntry is not available on Windows");
}

void ReleaseCrashEntry(int /*slot*/) noexcept {}

void RecordLocalTime(std::time_t /*second*/, const std::tm& /*local*/) noexcept {}

}  // namespace quillet::detail
