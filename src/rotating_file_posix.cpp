#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory_resource>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "posix_file.h"
#include "rotating_file.h"

namespace quillet::detail {
namespace {

using posix::Descriptor;

// A writer without the gate holds the file shared while it looks at it and
// appends, a rotation holds it alone. Neither waits in the kernel: a writer
// kept out for longer than any rotation takes appends all the same, and a
// rotation kept out for a second is left to the next entry.
constexpr std::chrono::seconds kWriterPatience{10};
constexpr std::chrono::seconds kRotationPatience{1};
constexpr int kOpensAgain = 8;

bool Locked(int descriptor, int operation, std::chrono::steady_clock::duration patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (flock(descriptor, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// Where the system has locks of open file descriptions, the writers meet at
// a gate, and a rotation keeps them all out only from behind it; a writer
// without the gate there does not rotate. Where it has none, a rotation
// locks the file alone.
#ifdef F_OFD_SETLK
constexpr bool kRotatesWithoutAGate = false;
#else
constexpr bool kRotatesWithoutAGate = true;
#endif

// The fields of the file's status that a rotation reads: its kind, size
// and identity. Linux's statx fills only those, at less than half of what a
// whole fstat costs; asking for a time as well would cost as much again, as
// the file system then stamps the next write with a finer time.
bool LookAt(int descriptor, struct stat& status) {
#ifdef __linux__
  struct statx seen {};
  if (statx(descriptor, "", AT_EMPTY_PATH, STATX_MODE | STATX_SIZE | STATX_INO, &seen) == 0) {
    status.st_mode = seen.stx_mode;
    status.st_size = static_cast<off_t>(seen.stx_size);
    status.st_dev = makedev(seen.stx_dev_major, seen.stx_dev_minor);
    status.st_ino = seen.stx_ino;
    return true;
  }
  if (errno != ENOSYS) return false;
#endif
  return fstat(descriptor, &status) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the held file is still the one at the log's name: a rotated one
// is not, once its rotation is done.
bool AtTheName(const std::string& fileName, const struct stat& held) {
  struct stat named {};
  return lstat(fileName.c_str(), &named) == 0 && SameFile(named, held);
}

int DayOfSecond(std::time_t second) {
  std::tm local{};
  localtime_r(&second, &local);
  return DayOf(local);
}

// The day the file began, its header's date: read from the file, which is
// opened for reading by its name and must be the one held. Each thread keeps
// the last file it found begun today: a file whose inode number the system
// gives again is made later, so today as well. A file without a header
// began on the day it was last written.
int DayBegun(const std::string& fileName, const struct stat& held, int today) {
  thread_local struct {
    dev_t device = 0;
    ino_t inode = 0;
    int day = 0;
  } begunToday;
  if (begunToday.day == today && begunToday.device == held.st_dev &&
      begunToday.inode == held.st_ino) {
    return today;
  }
  int day = 0;
  const Descriptor reading(open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat status {};
  if (reading.IsOpen() && fstat(reading.Get(), &status) == 0 && SameFile(status, held)) {
    char start[512];
    const ssize_t got = pread(reading.Get(), start, sizeof start, 0);
    if (got > 0) day = DayInHeader(std::string_view(start, static_cast<std::size_t>(got)));
  }
  struct stat written {};
  if (day == 0 && stat(fileName.c_str(), &written) == 0) day = DayOfSecond(written.st_mtime);
  begunToday = {held.st_dev, held.st_ino, day};
  return day;
}

// Whether the held file ends with the bytes, as a page closed and then
// continued with Append ends with its trailer before its first entry:
// read by its name, which must be the held file.
bool EndsWith(const std::string& fileName, const struct stat& held, std::string_view bytes) {
  const Descriptor reading(open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat status {};
  if (bytes.empty() || !reading.IsOpen() || fstat(reading.Get(), &status) != 0 ||
      !SameFile(status, held) || status.st_size < static_cast<off_t>(bytes.size())) {
    return false;
  }
  std::string last(bytes.size(), '\0');
  return pread(reading.Get(), last.data(), last.size(),
               status.st_size - static_cast<off_t>(bytes.size())) ==
             static_cast<ssize_t>(last.size()) &&
         last == bytes;
}

// Gives the held file a second name, the very file even when the name has
// changed meanwhile: through /proc where Linux has it, else by the log's name.
bool LinkHeld(int descriptor, const std::string& fileName, const std::string& target) {
#ifdef __linux__
  const std::string held = posix::HeldFileName(descriptor);
  if (linkat(AT_FDCWD, held.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT) return false;
#else
  static_cast<void>(descriptor);
#endif
  return linkat(AT_FDCWD, fileName.c_str(), AT_FDCWD, target.c_str(), 0) == 0;
}

// The header's size, which a file holding no more than it does not rotate.
std::size_t HeaderSize(const Layout& layout, const std::tm& now) {
  std::pmr::monotonic_buffer_resource memory;
  return layout.Header(memory, now).size();
}

// An entry that would take the file past the size rotates it, unless the
// file holds no more than its header; so does the first entry of a day
// after the file's own. An empty file is no log's yet.
bool IsDue(const std::string& fileName, const Layout& layout, const RotationRule& rule,
           const struct stat& status, std::size_t pieceSize, const std::tm& now) {
  if (status.st_size == 0) return false;
  if (rule.atBytes != 0 && static_cast<std::uint64_t>(status.st_size) + pieceSize > rule.atBytes &&
      static_cast<std::size_t>(status.st_size) > HeaderSize(layout, now)) {
    return true;
  }
  return rule.daily && DayBegun(fileName, status, DayOf(now)) != DayOf(now);
}

// One rotation of the held file, the log's writers kept out of it.
class Rotation {
 public:
  Rotation(const std::string& fileName, const Layout& layout, const RotationRule& rule, bool syncs)
      : names(fileName, layout.Extension()), layout(layout), rule(rule), syncs(syncs) {}
  Rotation(const Rotation&) = delete;
  Rotation& operator=(const Rotation&) = delete;
  // What a rotation that stopped half way did is undone.
  ~Rotation() { Undo(); }

  // Whether the log's name now holds another file than the one held: this
  // rotation's new file, or one that another writer's rotation made.
  bool Rotate(int held, const std::tm& now) {
    if (!Locked(held, LOCK_EX, kRotationPatience)) return false;
    struct stat status {};
    struct stat named {};
    if (!LookAt(held, status) || lstat(names.Current().c_str(), &named) != 0) return false;
    if (!SameFile(status, named)) return true;
    const int fileDay = rule.daily ? DayBegun(names.Current(), status, DayOf(now)) : 0;
    const RotationPlan plan = names.Plan(rule, fileDay);
    if (!MadeNext(now)) return false;
    for (const std::string& removal : plan.removals) unlink(removal.c_str());
    for (const auto& [from, to] : plan.renames) {
      if (rename(from.c_str(), to.c_str()) != 0) return false;
      renamed.emplace_back(from, to);
    }
    if (!LinkHeld(held, names.Current(), plan.target)) return false;
    linked = plan.target;
    const std::string_view trailer =
        EndsWith(names.Current(), status, layout.Trailer()) ? "" : layout.Trailer();
    if (!posix::AppendAll(held, trailer)) return false;
    if (syncs && fdatasync(held) != 0) return false;
    if (rename(names.Next().c_str(), names.Current().c_str()) != 0) return false;
    renamed.clear();
    linked.clear();
    madeNext = false;
    if (syncs) posix::SyncFolderOf(names.Current());
    return true;
  }

 private:
  // The next file at its own name, where nothing stands, its header written.
  bool MadeNext(const std::tm& now) {
    const std::string next = names.Next();
    unlink(next.c_str());
    Descriptor file(open(next.c_str(), posix::kNewFlags, 0666));
    if (!file.IsOpen()) return false;
    madeNext = true;
    std::pmr::monotonic_buffer_resource memory;
    return posix::AppendAll(file.Get(), layout.Header(memory, now)) &&
           (!syncs || fdatasync(file.Get()) == 0) && file.Close();
  }

  void Undo() {
    if (!linked.empty()) unlink(linked.c_str());
    for (auto step = renamed.rbegin(); step != renamed.rend(); ++step) {
      rename(step->second.c_str(), step->first.c_str());
    }
    if (madeNext) unlink(names.Next().c_str());
  }

  const RotatedNames names;
  const Layout& layout;
  const RotationRule& rule;
  bool syncs;
  bool madeNext = false;
  std::vector<std::pair<std::string, std::string>> renamed;
  std::string linked;
};

// What the gate is told of the file now at the log's name.
WritersGate::Facts FactsAtTheName(const std::string& fileName, const RotationRule& rule,
                                  const std::tm& now) {
  const Descriptor named(open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat status {};
  if (!named.IsOpen() || !LookAt(named.Get(), status)) return {};
  return {true, static_cast<std::uint64_t>(status.st_size),
          rule.daily ? DayBegun(fileName, status, DayOf(now)) : 0};
}

// The gate counts what its own writers append; every so many pieces of a
// thread, the file's size tells it what others appended meanwhile (writers
// without the gate, another program), so that they too bring the rotation.
void LookAtTheSizeNowAndThen(const std::string& fileName, const WritersGate& gate) {
  constexpr unsigned kPiecesBetweenLooks = 256;
  thread_local unsigned pieces = 0;
  if (++pieces % kPiecesBetweenLooks != 0) return;
  struct stat status {};
  if (lstat(fileName.c_str(), &status) == 0) {
    gate.CountUpTo(static_cast<std::uint64_t>(status.st_size));
  }
}

// A writer that has entered the gate, inside until it goes out of scope.
class Inside {
 public:
  explicit Inside(const WritersGate& gate) : gate(gate) {}
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
  ~Inside() { gate.Leave(); }

 private:
  const WritersGate& gate;
};

}  // namespace

// The gate's count decides as the file's size would (IsDue), before is the
// size that the gate counted before the piece; a file the gate does not
// know is looked at behind the gate closed.
bool RotatingFile::DueByTheGate(std::uint64_t before, std::size_t pieceSize,
                                const std::tm& now) const {
  const WritersGate::Facts known = gate->Known();
  if (!known.known) return true;
  if (before == 0) return false;
  if (rule.atBytes != 0 && before + pieceSize > rule.atBytes && before > HeaderSize(layout, now)) {
    return true;
  }
  return rule.daily && known.day != DayOf(now);
}

// The file looked at with every writer out: rotated when it is due, and
// the gate told what then stands at the name.
RotatingFile::Behind RotatingFile::RotateBehindTheGate(std::size_t pieceSize,
                                                       const std::tm& now) const {
  const WritersGate::Closed closed(*gate);
  if (!closed.Holds()) return closed.Taken() ? Behind::AnotherRotation : Behind::NotDone;
  Behind behind = Behind::NotDone;
  {
    const Descriptor held(posix::OpenPastALease(fileName.c_str(), posix::kFlags));
    struct stat status {};
    if (held.IsOpen() && LookAt(held.Get(), status) && S_ISREG(status.st_mode)) {
      if (!IsDue(fileName, layout, rule, status, pieceSize, now)) {
        behind = Behind::NotDue;
      } else if (Rotation(fileName, layout, rule, SyncsAny()).Rotate(held.Get(), now)) {
        behind = Behind::Rotated;
      }
    }
  }
  const WritersGate::Facts facts = FactsAtTheName(fileName, rule, now);
  closed.Describe(facts);
  return facts.known ? behind : Behind::NotDone;
}

std::optional<AppendFailure> RotatingFile::Append(std::string_view piece, Piece kind, int level,
                                                  const std::tm& now) const {
  bool rotationTried = kind == Piece::Trailer;
  bool foundNotDue = false;
  int opensAgain = 0;
  for (;;) {
    if (gate != nullptr && gate->Enter()) {
      {
        const Inside inside(*gate);
        const std::uint64_t before = gate->Count(piece.size());
        if (rotationTried || !DueByTheGate(before, piece.size(), now)) {
          std::optional<AppendFailure> failure =
              AppendFile(fileName, syncFrom).Append(piece, Reach::Continue, level);
          if (!failure) LookAtTheSizeNowAndThen(fileName, *gate);
          return failure;
        }
        gate->Uncount(piece.size());
      }
      // The piece looks again after a rotation, this one or another's, as
      // the writers that the gate let in first may have filled the new file,
      // and after a look that found the file not due, once, as the gate's
      // count held the pieces of writers that then went to rotate. A
      // rotation that could not be done is not tried again for it.
      const Behind behind = RotateBehindTheGate(piece.size(), now);
      if (behind == Behind::Rotated && kind == Piece::Header) return std::nullopt;
      rotationTried = behind == Behind::NotDone || (behind == Behind::NotDue && foundNotDue);
      foundNotDue = foundNotDue || behind == Behind::NotDue;
      continue;
    }
    // Kept out by a rotation past a writer's patience, or without a gate.
    if (gate != nullptr || !kRotatesWithoutAGate) rotationTried = true;
    Descriptor file(posix::OpenPastALease(fileName.c_str(), posix::kFlags));
    if (!file.IsOpen()) return posix::Failed(AppendFailure::Stage::Open);
    const bool shared = Locked(file.Get(), LOCK_SH, kWriterPatience);
    struct stat status {};
    if (!LookAt(file.Get(), status)) return posix::Failed(AppendFailure::Stage::Open);
    if (!S_ISREG(status.st_mode)) {
      return AppendFailure{AppendFailure::Stage::Open,
                           std::make_error_code(std::errc::not_supported)};
    }
    // A file rotated away after the open: the name holds the next. A file
    // system whose names lag behind its files (two mounts of a network
    // folder) is given a few tries, and then the piece goes to the file held.
    if (shared && !AtTheName(fileName, status) && ++opensAgain <= kOpensAgain) continue;
    if (!rotationTried && IsDue(fileName, layout, rule, status, piece.size(), now)) {
      rotationTried = true;
      flock(file.Get(), LOCK_UN);
      const bool moved = Rotation(fileName, layout, rule, SyncsAny()).Rotate(file.Get(), now);
      if (moved && kind == Piece::Header) return std::nullopt;
      continue;
    }
    if (!posix::AppendAll(file.Get(), piece)) return posix::RefusedWrite(file.Get());
    if (Syncs(level) && fdatasync(file.Get()) != 0) {
      return posix::Failed(AppendFailure::Stage::Write);
    }
    if (!file.Close()) return posix::Failed(AppendFailure::Stage::Write);
    if (status.st_size != 0 || !SyncsAny()) return std::nullopt;
    if (const std::error_code reason = posix::SyncFolderOf(fileName)) {
      return AppendFailure{AppendFailure::Stage::Write, reason};
    }
    return std::nullopt;
  }
}

}  // namespace quillet::detail
