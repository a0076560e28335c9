#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#endif

#include <algorithm>
#include <atomic>
#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "posix_file.h"
#include "writers_gate.h"

namespace quillet::detail {

// A log opened by more objects at once than the file has places is written
// by the rest without the gate (see RotatingFile).
constexpr int kPlaces = 1024;

// The state on a line, and each place on a line of its own, so that the
// writers of one object do not make another's place travel between
// processors.
struct alignas(64) GateState {
  std::atomic<std::uint32_t> rotation;  // odd while a rotation keeps the gate closed
  std::atomic<std::uint32_t> known;     // whether size and day tell the file at the name
  std::atomic<std::uint64_t> size;
  std::atomic<std::int32_t> day;
};

struct alignas(64) GatePlace {
  std::atomic<std::uint32_t> inside;  // the object's writers inside
};

struct GateFile {
  GateState state;
  GatePlace places[kPlaces];
};

// The file's bytes are its atomics: a new file's zeros are a gate open, its
// file unknown, nobody inside.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::is_standard_layout_v<GateFile>);

namespace {

using posix::Descriptor;

constexpr std::chrono::seconds kWriterPatience{10};
constexpr std::chrono::seconds kRotationPatience{1};
constexpr std::chrono::microseconds kPoll{20};

#ifdef F_OFD_SETLK

// A rotation's lock is on the file's first byte, a place's on one byte each
// after it: locks of open file descriptions, which the kernel lets go of
// when the last descriptor of one closes, the holder's death included.
constexpr off_t kRotationByte = 0;
constexpr off_t PlaceByte(int place) { return 1 + place; }

struct flock OneByte(off_t byte) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  return range;
}

bool Lock(int descriptor, off_t byte) {
  struct flock range = OneByte(byte);
  return fcntl(descriptor, F_OFD_SETLK, &range) == 0;
}

// Whether another open file description than this one holds the byte.
bool HeldElsewhere(int descriptor, off_t byte) {
  struct flock range = OneByte(byte);
  return fcntl(descriptor, F_OFD_GETLK, &range) != 0 || range.l_type != F_UNLCK;
}

std::string GateName(const std::string& logName) {
  const boost::filesystem::path path(logName);
  return (path.parent_path() / ("." + path.filename().string() + ".lock")).string();
}

// The byte whose lock one process holds while it makes the file whole.
constexpr off_t kMakingByte = PlaceByte(kPlaces);

bool Unlock(int descriptor, off_t byte) {
  struct flock range = OneByte(byte);
  range.l_type = F_UNLCK;
  return fcntl(descriptor, F_OFD_SETLK, &range) == 0;
}

// A copy-on-write file system takes a new block for every write through
// the mapping, which a full disk would refuse with SIGBUS: there the file
// is asked, while it is still empty, to be written in place.
void WrittenInPlace(int descriptor) {
#ifdef FS_IOC_SETFLAGS
  int flags = 0;
  if (ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_NOCOW_FL) == 0) {
    flags |= FS_NOCOW_FL;
    ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
  }
#else
  static_cast<void>(descriptor);
#endif
}

// The file grown to the gate's size with zeros written, not a hole, so that
// no write through the mapping needs a block; the bytes it holds already
// are some writer's and stay.
bool MadeWhole(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (status.st_size >= static_cast<off_t>(sizeof(GateFile))) return true;
  if (status.st_size == 0) WrittenInPlace(descriptor);
  static const char zeros[4096] = {};
  for (off_t at = status.st_size; at < static_cast<off_t>(sizeof(GateFile));) {
    const std::size_t rest = sizeof(GateFile) - static_cast<std::size_t>(at);
    const ssize_t written = pwrite(descriptor, zeros, std::min(rest, sizeof zeros), at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    at += written;
  }
  return true;
}

GateFile* Mapped(int descriptor) {
  struct flock making = OneByte(kMakingByte);
  while (fcntl(descriptor, F_OFD_SETLKW, &making) != 0) {
    if (errno != EINTR) return nullptr;
  }
  const bool whole = MadeWhole(descriptor);
  Unlock(descriptor, kMakingByte);
  if (!whole) return nullptr;
  void* const mapped =
      mmap(nullptr, sizeof(GateFile), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<GateFile*>(mapped);
}

#endif

}  // namespace

std::shared_ptr<const WritersGate> WritersGate::Open(const std::string& logName) {
#ifdef F_OFD_SETLK
  std::string name = GateName(logName);
  Descriptor descriptor(
      open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666));
  if (!descriptor.IsOpen()) return nullptr;
  GateFile* const file = Mapped(descriptor.Get());
  if (file == nullptr) return nullptr;
  const int first = static_cast<int>(getpid() % kPlaces);
  for (int tried = 0; tried < kPlaces; ++tried) {
    const int place = (first + tried) % kPlaces;
    if (!Lock(descriptor.Get(), PlaceByte(place))) {
      if (errno == EAGAIN || errno == EACCES) continue;
      break;
    }
    // Whoever held the place before has closed it: its count is stale.
    file->places[place].inside.store(0);
    std::shared_ptr<const WritersGate> gate(
        new WritersGate(std::move(name), descriptor.Release(), file, place));
    // A new object's first piece asks the file, which may have changed while
    // no writer watched (a crash of the machine can leave the gate's file
    // older than the log's).
    gate->Forget();
    return gate;
  }
  munmap(file, sizeof(GateFile));
#else
  static_cast<void>(logName);
#endif
  return nullptr;
}

WritersGate::~WritersGate() {
  munmap(file, sizeof(GateFile));
  close(descriptor);
}

bool WritersGate::Enter() const {
  std::atomic<std::uint32_t>& inside = file->places[place].inside;
  inside.fetch_add(1);
  // Either the rotation that closes the gate sees this writer inside, or
  // this writer sees the gate closed: both sides store, then load, in one
  // order for all.
  if ((file->state.rotation.load() & 1) == 0) return true;
  inside.fetch_sub(1);
  return EnterAfterRotation();
}

void WritersGate::Leave() const { file->places[place].inside.fetch_sub(1); }

// Waits for the rotation to open the gate, and opens it where the rotation
// died with it closed.
bool WritersGate::EnterAfterRotation() const {
#ifdef F_OFD_SETLK
  std::atomic<std::uint32_t>& count = file->state.rotation;
  const auto deadline = std::chrono::steady_clock::now() + kWriterPatience;
  for (;;) {
    std::this_thread::sleep_for(kPoll);
    std::uint32_t rotation = count.load();
    // A closed gate whose rotation holds no lock is a dead rotation's: the
    // count moves on only where no rotation has begun since.
    if ((rotation & 1) != 0 && !HeldElsewhere(descriptor, kRotationByte)) {
      count.compare_exchange_strong(rotation, rotation + 1);
    }
    std::atomic<std::uint32_t>& inside = file->places[place].inside;
    inside.fetch_add(1);
    if ((count.load() & 1) == 0) return true;
    inside.fetch_sub(1);
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
#else
  return false;
#endif
}

WritersGate::Facts WritersGate::Known() const {
  const GateState& state = file->state;
  return {state.known.load(std::memory_order_relaxed) != 0,
          state.size.load(std::memory_order_relaxed), state.day.load(std::memory_order_relaxed)};
}

std::uint64_t WritersGate::Count(std::uint64_t bytes) const {
  return file->state.size.fetch_add(bytes, std::memory_order_relaxed);
}

void WritersGate::Uncount(std::uint64_t bytes) const {
  file->state.size.fetch_sub(bytes, std::memory_order_relaxed);
}

void WritersGate::CountUpTo(std::uint64_t fileSize) const {
  const std::uint64_t counted = file->state.size.load(std::memory_order_relaxed);
  if (fileSize > counted) Count(fileSize - counted);
}

void WritersGate::Forget() const { file->state.known.store(0); }

#ifdef F_OFD_SETLK

namespace {

// Another open file description of the gate's file, whose locks keep out
// those of every other one, this object's own among them.
int OpenedAgain(int descriptor, const std::string& name) {
#ifdef __linux__
  const int again = open(posix::HeldFileName(descriptor).c_str(), O_RDWR | O_CLOEXEC);
  if (again >= 0) return again;
#endif
  Descriptor byName(open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat named {};
  struct stat held {};
  if (!byName.IsOpen() || fstat(byName.Get(), &named) != 0 || fstat(descriptor, &held) != 0 ||
      named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    return -1;
  }
  return byName.Release();
}

// A rotation's lock lives in a descriptor of its own, which a fork copies
// into the child, where the rotating thread does not go on: the child
// closes its copies, so that the lock ends with the rotation. A fork waits
// while a rotation opens or closes its descriptor, so that none is copied
// unknown.
class RotationLocks {
 public:
  static RotationLocks& OfThisProcess() {
    static RotationLocks locks;
    return locks;
  }

  int Open(int descriptor, const std::string& name) {
    const std::lock_guard<std::mutex> hold(mutex);
    const int lock = OpenedAgain(descriptor, name);
    if (lock >= 0) held.push_back(lock);
    return lock;
  }

  void Close(int lock) {
    const std::lock_guard<std::mutex> hold(mutex);
    held.erase(std::find(held.begin(), held.end(), lock));
    close(lock);
  }

 private:
  RotationLocks() { pthread_atfork(Prepare, Parent, Child); }

  static void Prepare() { OfThisProcess().mutex.lock(); }
  static void Parent() { OfThisProcess().mutex.unlock(); }
  static void Child() {
    RotationLocks& locks = OfThisProcess();
    for (const int lock : locks.held) close(lock);
    locks.held.clear();
    locks.mutex.unlock();
  }

  std::mutex mutex;
  std::vector<int> held;
};

// Takes the rotation's lock, unless another rotation has it (true in
// taken): one that has closed the gate or has been through it since. A lock
// held with the gate open is about to close it, or is a copy in a child
// just forked that is about to close its copy; past the patience, a lock
// that no rotation holds.
bool Locked(int lock, const std::atomic<std::uint32_t>& count, bool& taken) {
  const std::uint32_t seen = count.load();
  const auto deadline = std::chrono::steady_clock::now() + kRotationPatience;
  while (!Lock(lock, kRotationByte)) {
    if (errno != EAGAIN && errno != EACCES) return false;
    const std::uint32_t now = count.load();
    taken = (now & 1) != 0 || now != seen;
    if (taken || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

}  // namespace

WritersGate::Closed::Closed(const WritersGate& gate)
    : gate(gate), lock(RotationLocks::OfThisProcess().Open(gate.descriptor, gate.name)) {
  if (lock < 0) return;
  std::atomic<std::uint32_t>& count = gate.file->state.rotation;
  if (!Locked(lock, count, taken)) return;
  // Closed from here on: a count that a dead rotation left odd moves on to
  // the next odd one, so that no writer takes it for that rotation's.
  std::uint32_t rotation = count.load();
  while (!count.compare_exchange_weak(rotation, rotation + ((rotation & 1) != 0 ? 2 : 1))) {
  }
  closed = true;
  holding = WritersLeft();
}

WritersGate::Closed::~Closed() {
  if (closed) gate.file->state.rotation.fetch_add(1);
  if (lock >= 0) RotationLocks::OfThisProcess().Close(lock);
}

// Waits for the writers inside to leave; a place whose object is gone no
// longer counts.
bool WritersGate::Closed::WritersLeft() const {
  const auto deadline = std::chrono::steady_clock::now() + kRotationPatience;
  for (int place = 0; place < kPlaces; ++place) {
    while (gate.file->places[place].inside.load() != 0 && HeldElsewhere(lock, PlaceByte(place))) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kPoll);
    }
  }
  return true;
}

#else

WritersGate::Closed::Closed(const WritersGate& gate) : gate(gate) {}
WritersGate::Closed::~Closed() = default;
bool WritersGate::Closed::WritersLeft() const { return false; }

#endif

void WritersGate::Closed::Describe(const Facts& facts) const {
  GateState& state = gate.file->state;
  state.size.store(facts.size);
  state.day.store(facts.day);
  state.known.store(facts.known ? 1 : 0);
}

}  // namespace quillet::detail
