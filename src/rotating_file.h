#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "append_file.h"
#include "layouts.h"
#include "rotated_names.h"
#include "writers_gate.h"

namespace quillet::detail {

// What a piece is to a rotation: a header or an entry may find the file due
// to rotate first, a trailer ends the file it finds.
enum class Piece { Header, Entry, Trailer };

// The log's file for a log that rotates: appended as AppendFile appends,
// the file rotated first when the rule says so. A rotation writes the
// trailer at the end of the file, gives it its rotated name, and puts a new
// file, its header written, at the log's name in one step, so that every
// writer of the log, in this process or another, finds either the old file
// or the new one there. A rotation that cannot be done leaves the file as it
// is, and the piece goes there; the next piece tries again. Under a sync
// level the rotation is synced, the folder included, before the piece that
// caused it is appended. On POSIX the writers meet at the gate where they
// have one (WritersGate); the gate is null on Windows, where the lock that
// every piece takes keeps rotations and pieces apart.
class RotatingFile {
 public:
  RotatingFile(const std::string& fileName, const Layout& layout, int syncFrom,
               const RotationRule& rule, const WritersGate* gate)
      : fileName(fileName), layout(layout), syncFrom(syncFrom), rule(rule), gate(gate) {}

  // The time is the piece's own, which decides its day and stamps the
  // header of a file the rotation makes; a header is not appended again to
  // the file that the rotation made for it.
  std::optional<AppendFailure> Append(std::string_view piece, Piece kind, int level,
                                      const std::tm& now) const;

 private:
  // POSIX's gate: whether a piece would rotate the file, and the rotation
  // behind it closed.
  enum class Behind { Rotated, NotDue, NotDone, AnotherRotation };
  bool DueByTheGate(std::uint64_t before, std::size_t pieceSize, const std::tm& now) const;
  Behind RotateBehindTheGate(std::size_t pieceSize, const std::tm& now) const;

  bool Syncs(int level) const { return SyncsAny() && level >= syncFrom; }
  bool SyncsAny() const { return syncFrom != LogSync::Never; }

  const std::string& fileName;
  const Layout& layout;
  int syncFrom;
  RotationRule rule;
  const WritersGate* gate;
};

}  // namespace quillet::detail
