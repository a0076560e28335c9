// A neighbour who may write the log's folder plants something at the log's
// name: in the moment of Open between the removal of the old log and the
// making of the new one, or before a call that opens the log again, an
// Append start among them. Nothing planted is ever written into, and no
// call waits on it. Open's moment is made certain: this program replaces
// the C library's unlink by one that, while armed, plants right after the
// removal, by renaming a thing made beforehand into place. Its open lets a
// FIFO's reader leave right after the log's open, before the first byte is
// written.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/held_at_the_name.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/messages.h"
#include "support/process.h"

namespace {

// While plant is set, the removals of plantAt are followed by it: as many
// as plantingsLeft says, or every one.
constexpr int kEveryRemoval = -1;
std::string plantAt;
std::function<void()> plant;
int plantingsLeft = 1;

// While leave is set, each open of leaveAt that succeeds is followed by it.
std::string leaveAt;
std::function<void()> leave;

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  using Open = int (*)(const char*, int, ...);
  static const auto realOpen = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  const int result = realOpen(path, flags, mode);
  if (result >= 0 && leave && leaveAt == path) leave();
  return result;
}

extern "C" int unlink(const char* path) {
  using Unlink = int (*)(const char*);
  static const auto realUnlink = reinterpret_cast<Unlink>(dlsym(RTLD_NEXT, "unlink"));
  const int result = realUnlink(path);
  if (result == 0 && plant && plantAt == path) {
    const std::function<void()> now = plant;
    if (plantingsLeft != kEveryRemoval && --plantingsLeft == 0) plant = nullptr;
    now();
  }
  return result;
}

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string kVictim = "the victim's own bytes\n";
constexpr auto kLongestCall = std::chrono::seconds(10);

// What the call shows its caller, "" when it returns, that it had not
// returned after kLongestCall, or how it ended the caller. It runs in a
// child process, which is killed if it hangs.
std::string OutcomeInAChild(const std::function<void()>& call) {
  Process child([&](int out) {
    std::string outcome;
    try {
      call();
    } catch (const CQuillet::Exception& error) {
      outcome = error.GetMessage() + ReasonText(error.Reason());
    } catch (const boost::filesystem::filesystem_error& error) {
      outcome = LibraryError(error.code().value());
    }
    WriteAll(out, outcome);
  });
  if (!WaitUntil([&] { return !child.Running(); }, kLongestCall)) {
    child.Kill();
    return "the call had not returned after 10 s";
  }
  const std::string outcome = child.Output();
  return child.Succeeded() ? outcome : "the caller " + child.HowItEnded();
}

bool IsOurRegularFile(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid();
}

struct PlantedCase {
  const char* what;
  bool needsRoot;
  int plantings;  // how many of Open's removals it follows, or kEveryRemoval
  // Makes the thing to plant at the path; victim is a file of the
  // neighbour's that the thing may lead to.
  std::function<void(const std::string& at, const std::string& victim, Held& held)> put;
  std::string (*outcome)(const std::string& log);
  bool logStarted;  // the log holds its header alone, in a file of the caller's
};

std::string Returns(const std::string&) { return ""; }
std::string NotEmpty(const std::string&) { return LibraryError(ENOTEMPTY); }
std::string StillTaken(const std::string& log) { return CannotOpen(log) + Because(EEXIST); }
std::string NoReader(const std::string& log) { return CannotOpen(log) + Because(ENXIO); }
std::string NoFile(const std::string& log) { return CannotOpen(log) + Because(ESPIPE); }

const PlantedCase kPlantedInOpensMoment[] = {
    {"a symbolic link to the victim", false, 1,
     [](const std::string& at, const std::string& victim, Held&) {
       fs::create_symlink(victim, at);
     },
     Returns, true},
    {"a hard link to the victim", false, 1,
     [](const std::string& at, const std::string& victim, Held&) {
       fs::create_hard_link(victim, at);
     },
     Returns, true},
    {"the victim, a file of another user's, by a second name", true, 1,
     [](const std::string& at, const std::string& victim, Held&) {
       chown(victim.c_str(), 65534, 65534);
       fs::create_hard_link(victim, at);
     },
     Returns, true},
    {"a FIFO nobody reads", false, 1,
     [](const std::string& at, const std::string&, Held&) { mkfifo(at.c_str(), 0666); }, Returns,
     true},
    {"a FIFO the neighbour reads", false, 1,
     [](const std::string& at, const std::string&, Held& held) { held.ReadFifo(at); }, Returns,
     true},
    {"a listening socket", false, 1,
     [](const std::string& at, const std::string&, Held& held) { held.Listen(at); }, Returns, true},
    {"an empty folder", false, 1,
     [](const std::string& at, const std::string&, Held&) { fs::create_directory(at); }, Returns,
     true},
    {"a folder holding a file", false, 1,
     [](const std::string& at, const std::string&, Held&) {
       fs::create_directory(at);
       WriteFile(at + "/inside", kVictim);
     },
     NotEmpty, false},
    {"a symbolic link to the victim, again after the second removal", false, 2,
     [](const std::string& at, const std::string& victim, Held&) {
       fs::create_symlink(victim, at);
     },
     Returns, true},
    {"a symbolic link to the victim, again after the third removal, Open's last", false, 3,
     [](const std::string& at, const std::string& victim, Held&) {
       fs::create_symlink(victim, at);
     },
     StillTaken, false},
    {"a symbolic link to the victim, again after every removal", false, kEveryRemoval,
     [](const std::string& at, const std::string& victim, Held&) {
       fs::create_symlink(victim, at);
     },
     StillTaken, false},
};

TEST(PlantedAtTheName, WhatAppearsInOpensMomentIsNeverOpenedAndNeverWaitedOn) {
  for (const PlantedCase& c : kPlantedInOpensMoment) {
    if (c.needsRoot && geteuid() != 0) {
      std::cout << "Left out, as only root can give a file to another user: " << c.what << "\n";
      continue;
    }
    const TempDir dir;
    const std::string name = dir / "log";
    const std::string log = name + ".log";
    const std::string victim = dir / "victim";
    const std::string planted = dir / "planted";
    WriteFile(victim, kVictim);
    WriteFile(log, "the old log\n");
    Held held;
    c.put(planted, victim, held);
    plantAt = log;
    plantingsLeft = c.plantings;
    // The thing the neighbour made, and after it new ones made alike.
    plant = [&] {
      if (!fs::exists(fs::symlink_status(planted))) c.put(planted, victim, held);
      fs::rename(planted, log);
    };
    const std::string outcome = OutcomeInAChild([&] { CQuillet quillet(name, LogFormat::Text); });
    plant = nullptr;

    EXPECT_EQ(outcome, c.outcome(log)) << c.what;
    EXPECT_EQ(ReadFile(victim), kVictim) << c.what << ": the log was written into the victim";
    EXPECT_EQ(held.Read(), "") << c.what << ": the neighbour read the log's header";
    if (!c.logStarted) continue;
    if (IsOurRegularFile(log)) {
      EXPECT_EQ(MaskTimes(ReadFile(log)), kTextHeader) << c.what;
    } else {
      ADD_FAILURE() << c.what << ": the log is not a file of the caller's";
    }
  }
}

struct LaterCase {
  const char* what;
  std::function<void(const std::string& log, Held& held)> put;
  std::string (*outcome)(const std::string& log);
};

// Things that stand at the name before a call that opens the log again.
const LaterCase kPlantedBeforeACall[] = {
    {"a FIFO nobody reads", [](const std::string& log, Held&) { mkfifo(log.c_str(), 0666); },
     NoReader},
    {"a FIFO with a reader", [](const std::string& log, Held& held) { held.ReadFifo(log); },
     NoFile},
    {"a FIFO whose reader stopped reading",
     [](const std::string& log, Held& held) {
       held.ReadFifo(log);
       held.Fill(log);
     },
     NoFile},
    {"a listening socket", [](const std::string& log, Held& held) { held.Listen(log); }, NoReader},
};

// After Open, Write and Close refuse anything but a file: nothing is
// waited on, no entry reaches a neighbour who reads, and no pipe whose
// reader goes away ends the caller. A plain-text log's Close, whose
// trailer is empty, refuses it all the same.
TEST(PlantedAtTheName, WriteAndCloseRefuseAnythingButAFile) {
  for (const int format : {LogFormat::Html, LogFormat::Text}) {
    for (const LaterCase& c : kPlantedBeforeACall) {
      const TempDir dir;
      const std::string log = LogFile(dir / "log", format);
      CQuillet quillet(dir / "log", format);
      fs::remove(log);
      Held held;
      c.put(log, held);

      EXPECT_EQ(OutcomeInAChild([&] { quillet.Write("entry", LogLevel::Error); }), c.outcome(log))
          << c.what << ", " << log;
      EXPECT_EQ(OutcomeInAChild([&] { quillet.Close(); }), c.outcome(log)) << c.what << ", " << log;
      EXPECT_EQ(held.Read().find("entry"), std::string::npos)
          << c.what << ": the neighbour read the entry";
      fs::remove(log);
      quillet.Close();
    }
  }
}

// A reader that leaves between the open and the write would make the
// write raise SIGPIPE, which ends the caller: a FIFO is refused before its
// first byte, however long the entry.
TEST(PlantedAtTheName, AFifoWhoseReaderLeavesEndsNoCaller) {
  const TempDir dir;
  const std::string log = dir / "log.html";
  CQuillet quillet(dir / "log", LogFormat::Html);
  fs::remove(log);
  const std::string entry(1 << 20, 'e');

  const std::string outcome = OutcomeInAChild([&] {
    Held reader;
    reader.ReadFifo(log);
    leaveAt = log;
    leave = [&] { reader.Leave(); };
    quillet.Write(entry, LogLevel::Error);
  });
  EXPECT_EQ(outcome, NoFile(log)) << "a 1 MiB entry to a FIFO whose reader left";
  fs::remove(log);
  quillet.Close();
}

// An Append start refuses the same, before its header, and removes nothing.
TEST(PlantedAtTheName, AnAppendStartRefusesAnythingButAFileAndLeavesIt) {
  for (const LaterCase& c : kPlantedBeforeACall) {
    const TempDir dir;
    const std::string log = dir / "log.html";
    Held held;
    c.put(log, held);
    const fs::file_type planted = fs::symlink_status(log).type();

    EXPECT_EQ(
        OutcomeInAChild([&] {
          CQuillet quillet(dir / "log", LogFormat::Html, {LogLevel::Normal, LogStart::Append});
        }),
        c.outcome(log))
        << c.what;
    EXPECT_EQ(held.Read().find("Quillet"), std::string::npos)
        << c.what << ": the neighbour read the header";
    EXPECT_EQ(fs::symlink_status(log).type(), planted) << c.what << ": it was removed";
  }
}

}  // namespace
