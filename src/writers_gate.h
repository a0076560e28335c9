#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace quillet::detail {

struct GateFile;

// The writers of one rotating log, in this process and in others, meet at a
// small file beside it, hidden (".NAME.EXT.lock"), which each maps. A writer
// goes in before it opens the log's name and out after its write; a
// rotation closes the gate, waits for the writers inside, and rotates with
// the file to itself. So no entry lands in a file after its rotation, and
// an entry pays for that with a few atomic operations in memory rather than
// with a lock in the kernel. The file also keeps the size and day of the
// file at the log's name, as the writers left them, so that an entry learns
// whether it rotates without asking the system.
//
// A writer that dies inside leaves its count behind, which a rotation tells
// by the lock that each object's own place in the file holds for as long as
// its descriptor is open; a rotation that dies leaves the gate closed, which
// the writers tell by the lock it held the same way.
class WritersGate {
 public:
  // The gate beside the log's file, or none where its file cannot be made,
  // opened for reading and writing and mapped, where every place in it is
  // taken, or where the system has no locks of open file descriptions.
  static std::shared_ptr<const WritersGate> Open(const std::string& logName);

  WritersGate(const WritersGate&) = delete;
  WritersGate& operator=(const WritersGate&) = delete;
  ~WritersGate();

  // Goes in, unless a rotation keeps the gate closed past a writer's
  // patience (false).
  bool Enter() const;
  void Leave() const;

  // What the gate knows of the file at the log's name: for a writer inside,
  // it holds until the writer leaves.
  struct Facts {
    bool known = false;
    std::uint64_t size = 0;
    int day = 0;
  };
  Facts Known() const;
  // Counts the bytes of a piece about to be appended, returning the size
  // before them; Uncount takes back a piece that will not be appended.
  std::uint64_t Count(std::uint64_t bytes) const;
  void Uncount(std::uint64_t bytes) const;
  // Counts what the file holds beyond the count: bytes that writers without
  // the gate, or other programs, appended.
  void CountUpTo(std::uint64_t fileSize) const;
  // Makes the gate ask the file again at the next piece, as after the file
  // was made afresh at the name.
  void Forget() const;

  // The gate closed by one rotation, once the writers inside have left; it
  // opens again when the object goes. Holds() is false where another
  // rotation has the gate (Taken()), or where a writer inside stays past
  // the rotation's patience.
  class Closed {
   public:
    explicit Closed(const WritersGate& gate);
    Closed(const Closed&) = delete;
    Closed& operator=(const Closed&) = delete;
    ~Closed();

    bool Holds() const { return holding; }
    bool Taken() const { return taken; }
    // What the file at the log's name is once the rotation is done.
    void Describe(const Facts& facts) const;

   private:
    bool WritersLeft() const;

    const WritersGate& gate;
    int lock = -1;        // the descriptor whose lock shows the rotation alive
    bool closed = false;  // by this object, which opens the gate again
    bool holding = false;
    bool taken = false;
  };

 private:
  WritersGate(std::string name, int descriptor, GateFile* file, int place)
      : name(std::move(name)), descriptor(descriptor), file(file), place(place) {}

  bool EnterAfterRotation() const;

  std::string name;
  int descriptor;
  GateFile* file;
  int place;  // the object's own place in the file, whose count is its writers'
};

}  // namespace quillet::detail
