#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "logwriter/quillet.h"

namespace quillet::detail {

// How a call reaches the file at the log's name.
enum class Reach {
  New,       // only a file that the call makes, where nothing has the name
  Continue,  // the file at the name, made when there is none
};

// The level a header or a trailer counts as: synced whenever entries of any
// level are, as each ends a run of them.
inline constexpr int kHeaderOrTrailer = std::numeric_limits<int>::max();

// Where an append stopped, and the system's reason: at the open, for a name
// that takes no piece (NameTaken: for Reach::New, because something has the
// name), or at the write, for a file that took it not whole, not synced or
// not closed.
struct AppendFailure {
  enum class Stage { NameTaken, Open, Write };
  Stage stage;
  std::error_code reason;
};

// The log's file under its name, opened at each append through the system's
// own call and closed before it returns, so that whoever shares the log's
// folder cannot steer it: a link at the name is refused rather than
// followed, so is a FIFO, a pipe, a socket or a device, none of them makes
// the call wait, and a program started meanwhile by another thread inherits
// nothing.
class AppendFile {
 public:
  // The name as the caller gave it, which the system takes as it is; on
  // Windows, in the ANSI code page. Entries shown at syncFrom or above, and
  // the header and trailer whenever it is a level, are synced.
  AppendFile(const std::string& fileName, int syncFrom) : fileName(fileName), syncFrom(syncFrom) {}

  // Appends the piece in one write (more only where the system takes fewer
  // bytes), so that a process killed meanwhile leaves no half piece; syncs
  // it when its level asks; closes the file; and, under a sync level, syncs
  // the folder of a file that the call made, so that the name is found
  // after a crash of the machine. Returns the failure, if any.
  std::optional<AppendFailure> Append(std::string_view piece, Reach reach, int level) const;

 private:
  bool Syncs(int level) const { return SyncsAny() && level >= syncFrom; }
  bool SyncsAny() const { return syncFrom != LogSync::Never; }

  const std::string& fileName;
  int syncFrom;
};

// Whether the file at the name has bytes after its last line end, as a file
// cut by a crash has; false where nothing that can be read stands there.
bool EndsInsideALine(const std::string& fileName);

}  // namespace quillet::detail
