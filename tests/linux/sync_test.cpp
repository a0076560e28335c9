// Which calls sync the log and its folder to the device, whatever object
// holds the log and however its name is given, what a failed sync shows,
// and that the syncs leave no file open. The log's file is synced through
// the C library's fdatasync and its folder through fsync, which this
// program replaces by its own: while recording, each call is noted with
// what it synced and the file's size at that moment, and one call may be
// made to fail with an error of the test's.
#include <dlfcn.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "logwriter/quillet.h"
#include "support/descriptor_path.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/messages.h"
#include "support/process.h"
#include "support/working_directory.h"

namespace {

struct SyncCall {
  std::string what;  // the call and the path it synced
  off_t size = 0;    // of what it synced, when it was called
};

bool recording = false;
std::vector<SyncCall> syncs;
// The next call of this name fails with failingError, and is not made.
std::string failing;
int failingError = 0;
int failuresReported = 0;

using Sync = int (*)(int);

int Synced(const char* name, int descriptor, Sync real) {
  if (!recording) return real(descriptor);
  struct stat status {};
  fstat(descriptor, &status);
  syncs.push_back({std::string(name) + ' ' + test_support::PathOf(descriptor), status.st_size});
  if (failing != name) return real(descriptor);
  failing.clear();
  ++failuresReported;
  errno = failingError;
  return -1;
}

}  // namespace

extern "C" int fdatasync(int descriptor) {
  static const auto real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
  return Synced("fdatasync", descriptor, real);
}

extern "C" int fsync(int descriptor) {
  static const auto real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
  return Synced("fsync", descriptor, real);
}

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// A log's folder and, once a case has started it, the log.
struct Log {
  TempDir dir;
  const std::string name = dir / "log";
  std::optional<CQuillet> log;

  std::string File(int format) const { return LogFile(name, format); }
};

// The syncs that the call made, each as "fdatasync log.html" or "fsync ."
// by its path in the folder. Each sync of the log must come after the
// call's bytes: the file must have had its final size when it was synced.
std::vector<std::string> SyncsOf(const Log& log, const std::function<void()>& call) {
  syncs.clear();
  recording = true;
  call();
  recording = false;
  const fs::path folder = fs::canonical(log.dir.Path());
  std::vector<std::string> made;
  for (const SyncCall& sync : syncs) {
    const std::size_t space = sync.what.find(' ');
    const fs::path path = sync.what.substr(space + 1);
    std::string shown = sync.what.substr(0, space + 1) + path.lexically_relative(folder).string();
    if (fs::is_regular_file(path) && sync.size != static_cast<off_t>(fs::file_size(path))) {
      shown += " before the last bytes";
    }
    made.push_back(shown);
  }
  return made;
}

using Syncs = std::vector<std::string>;
const Syncs kNone;
const Syncs kTheHtmlLog = {"fdatasync log.html"};
const Syncs kTheHtmlLogAndFolder = {"fdatasync log.html", "fsync ."};

struct WriteCase {
  int syncFrom;
  int level;
  bool synced;
};

// An entry is synced when the level its marker shows, every unknown code
// an error's, is syncFrom or above.
TEST(Sync, AWriteSyncsTheLogWhenItsShownLevelIsSyncFromOrAbove) {
  const WriteCase cases[] = {
      {LogSync::Never, LogLevel::Normal, false},
      {LogSync::Never, LogLevel::Error, false},
      {LogSync::Never, 7, false},
      {LogLevel::Normal, LogLevel::Normal, true},
      {LogLevel::Normal, LogLevel::Warning, true},
      {LogLevel::Normal, -3, true},
      {LogLevel::Warning, LogLevel::Normal, false},
      {LogLevel::Warning, LogLevel::Warning, true},
      {LogLevel::Warning, LogLevel::Error, true},
      {LogLevel::Warning, 7, true},
      {LogLevel::Warning, -1, true},
      {LogLevel::Error, LogLevel::Normal, false},
      {LogLevel::Error, LogLevel::Warning, false},
      {LogLevel::Error, LogLevel::Error, true},
      {LogLevel::Error, 7, true},
      {LogLevel::Error, -1, true},
  };
  for (const WriteCase& c : cases) {
    Log log;
    log.log.emplace(log.name, LogFormat::Html, CQuillet::Options{c.syncFrom, LogStart::Replace});
    EXPECT_EQ(SyncsOf(log, [&] { log.log->Write("entry", c.level); }),
              c.synced ? kTheHtmlLog : kNone)
        << "syncFrom " << c.syncFrom << ", level " << c.level;
  }
}

struct CallCase {
  const char* what;
  std::function<void(Log&)> before;  // not recorded
  std::function<void(Log&)> call;
  Syncs syncs;
};

void Nothing(Log&) {}
void OlderLog(Log& log) { WriteFile(log.File(LogFormat::Html), "the older log\n"); }

// With a level set, the header and the trailer are synced, and so is the
// folder whenever the call made the file, so that its name survives too.
TEST(Sync, StartsAndClosesSyncTheLogAndTheFolderOfAFileTheyMade) {
  const CQuillet::Options replace{LogLevel::Error, LogStart::Replace};
  const CQuillet::Options append{LogLevel::Warning, LogStart::Append};
  const CQuillet::Options never{LogSync::Never, LogStart::Append};
  const auto started = [](const CQuillet::Options& options) {
    return [options](Log& log) { log.log.emplace(log.name, LogFormat::Html, options); };
  };
  const auto startedAndRemoved = [](const CQuillet::Options& options) {
    return [options](Log& log) {
      log.log.emplace(log.name, LogFormat::Html, options);
      fs::remove(log.File(LogFormat::Html));
    };
  };
  const auto write = [](int level) { return [level](Log& log) { log.log->Write("x", level); }; };
  const auto close = [](Log& log) { log.log->Close(); };
  const CallCase cases[] = {
      {"the plain start", Nothing, [](Log& log) { log.log.emplace(log.name, LogFormat::Html); },
       kNone},
      {"a Replace start with a level", Nothing, started(replace), kTheHtmlLogAndFolder},
      {"an Append start with a level, making the log", Nothing, started(append),
       kTheHtmlLogAndFolder},
      {"an Append start with a level, continuing a log", OlderLog, started(append), kTheHtmlLog},
      {"an Append start without a level, continuing a log", OlderLog, started(never), kNone},
      {"Close with a level", started(replace), close, kTheHtmlLog},
      {"Close of a plain-text log, whose trailer is empty, with a level",
       [](Log& log) {
         log.log.emplace(log.name, LogFormat::Text,
                         CQuillet::Options{LogLevel::Normal, LogStart::Replace});
       },
       close,
       {"fdatasync log.log"}},
      {"Close without a level", started(never), close, kNone},
      {"a synced Write making the log again after its removal", startedAndRemoved(append),
       write(LogLevel::Warning), kTheHtmlLogAndFolder},
      {"a Write below the level making the log again",
       startedAndRemoved(append),
       write(LogLevel::Normal),
       {"fsync ."}},
      {"Close with a level making the log again", startedAndRemoved(append), close,
       kTheHtmlLogAndFolder},
      {"a Write without a level making the log again", startedAndRemoved(never),
       write(LogLevel::Error), kNone},
  };
  for (const CallCase& c : cases) {
    Log log;
    c.before(log);
    EXPECT_EQ(SyncsOf(log, [&] { c.call(log); }), c.syncs) << c.what;
  }
}

struct FailureCase {
  const char* what;
  const char* failing;
  int error;
  std::function<void(Log&)> before;
  std::function<void(Log&)> call;
  std::function<void(Log&)> next;  // succeeds
};

// A sync that fails is the call's "Cannot write file", with the system's
// reason: the piece may not outlive a crash of the machine. The log stays
// open, and the next call goes on.
TEST(Sync, AFailedSyncIsCannotWriteFileWithItsReasonAndTheLogGoesOn) {
  const CQuillet::Options synced{LogLevel::Normal, LogStart::Replace};
  const auto closed = [](Log& log) {
    log.log.emplace(log.dir / "other", LogFormat::Html);
    log.log->Close();
  };
  const auto start = [synced](Log& log) { log.log->Open(log.name, LogFormat::Html, synced); };
  const auto started = [synced](Log& log) { log.log.emplace(log.name, LogFormat::Html, synced); };
  const auto write = [](Log& log) { log.log->Write("entry", LogLevel::Error); };
  const auto close = [](Log& log) { log.log->Close(); };
  const FailureCase cases[] = {
      {"the header's sync", "fdatasync", EIO, closed, start, write},
      {"the folder's sync at the start", "fsync", ENOSPC, closed, start, write},
      {"an entry's sync", "fdatasync", EDQUOT, started, write, write},
      {"the trailer's sync", "fdatasync", EIO, started, close, close},
      {"the folder's sync after a Write made the log again", "fsync", EROFS,
       [started](Log& log) {
         started(log);
         fs::remove(log.File(LogFormat::Html));
       },
       write, write},
  };
  for (const FailureCase& c : cases) {
    Log log;
    c.before(log);
    const int reported = failuresReported;
    failing = c.failing;
    failingError = c.error;
    recording = true;
    const std::string outcome = OutcomeWithReasonOf([&] { c.call(log); });
    recording = false;
    failing.clear();
    ASSERT_EQ(failuresReported, reported + 1) << c.what << ": no " << c.failing << " was called";

    EXPECT_EQ(outcome, CannotWrite(log.File(LogFormat::Html)) + Because(c.error)) << c.what;
    EXPECT_TRUE(log.log->IsOpen()) << c.what;
    EXPECT_EQ(OutcomeWithReasonOf([&] { c.next(log); }), "") << c.what << ": the next call";
  }
}

// An object that a synced log is moved into syncs it as the one it came
// from did: its entries at the level, not those below, and its trailer.
// Each case leaves the moved log in the case's Log, to be closed there.
TEST(Sync, ALogMovedIntoAnotherObjectSyncsAtItsLevel) {
  const CQuillet::Options fromErrors{LogLevel::Error, LogStart::Replace};
  const auto started = [fromErrors](Log& log) {
    log.log.emplace(log.name, LogFormat::Html, fromErrors);
  };
  const auto write = [](CQuillet& log) {
    log.Write("not synced", LogLevel::Warning);
    log.Write("synced", LogLevel::Error);
  };
  const CallCase cases[] = {
      {"a log moved into a new object", started,
       [write](Log& log) {
         CQuillet moved(std::move(*log.log));
         write(moved);
         log.log.emplace(std::move(moved));
       },
       kTheHtmlLog},
      {"a log moved onto an object holding a log of another file", started,
       [write](Log& log) {
         CQuillet other(log.dir / "other", LogFormat::Html);
         other = std::move(*log.log);
         write(other);
         log.log.emplace(std::move(other));
       },
       kTheHtmlLog},
  };
  for (const CallCase& c : cases) {
    Log log;
    c.before(log);
    EXPECT_EQ(SyncsOf(log, [&] { c.call(log); }), c.syncs)
        << c.what << ": the error entry must be on the device when its Write returns";
    EXPECT_EQ(SyncsOf(log, [&] { log.log->Close(); }), kTheHtmlLog)
        << c.what << ": the trailer must be on the device when Close returns";
  }
}

// A bare name is a file of the working folder, and that folder is the one
// synced when a call makes the file.
TEST(Sync, ABareNameSyncsTheWorkingFolder) {
  const CQuillet::Options fromErrors{LogLevel::Error, LogStart::Replace};
  const CallCase cases[] = {
      {"a synced start by the bare name \"log\"", Nothing,
       [fromErrors](Log& log) { log.log.emplace("log", LogFormat::Html, fromErrors); },
       kTheHtmlLogAndFolder},
      {"a synced Write by the bare name \"log\" making the log again",
       [](Log& log) {
         OlderLog(log);
         log.log.emplace("log", LogFormat::Html,
                         CQuillet::Options{LogLevel::Error, LogStart::Append});
         fs::remove(log.File(LogFormat::Html));
       },
       [](Log& log) { log.log->Write("entry", LogLevel::Error); }, kTheHtmlLogAndFolder},
  };
  for (const CallCase& c : cases) {
    Log log;
    const WorkingDirectory inTheLogsFolder(log.dir.Path());
    c.before(log);
    std::string outcome;
    EXPECT_EQ(SyncsOf(log, [&] { outcome = OutcomeWithReasonOf([&] { c.call(log); }); }), c.syncs)
        << c.what;
    EXPECT_EQ(outcome, "") << c.what;
    log.log.reset();  // its Close, in the folder its name is in
  }
}

// A folder that its user may write and search but not read can hold a new
// log, but cannot be opened to sync its names: the synced start says so
// rather than leave the name unsynced. Root reads every folder, so as root
// the start runs in a child as nobody.
TEST(Sync, AFolderThatCannotBeOpenedForItsSyncIsCannotWriteFile) {
  const passwd* nobody = getpwnam("nobody");
  const bool root = geteuid() == 0;
  if (root && nobody == nullptr)
    GTEST_SKIP() << "skipped on this machine: running as root, and there is no user nobody";
  const TempDir dir;
  fs::permissions(dir.Path(), fs::perms::others_exec, fs::perm_options::add);
  const fs::path folder = dir.Path() / "logs";
  fs::create_directory(folder);
  if (root) {
    ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  fs::permissions(folder, fs::perms::owner_write | fs::perms::owner_exec);
  const std::string name = (folder / "log").string();

  Process child([&](int out) {
    if (root && (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                 setuid(nobody->pw_uid) != 0)) {
      WriteAll(out, "the start could not leave root");
      return;
    }
    WriteAll(out, OutcomeWithReasonOf([&] {
               CQuillet log(name, LogFormat::Html, {LogLevel::Error, LogStart::Replace});
             }));
  });
  ASSERT_TRUE(WaitUntil([&] { return !child.Running(); }, std::chrono::seconds(10)))
      << "the synced start had not returned after 10 s";
  EXPECT_EQ(child.Output(), CannotWrite(name + ".html") + Because(EACCES))
      << "a synced start in a folder " << (root ? "nobody" : "its user")
      << " may write and search but not read (nothing: it returned, the name unsynced)";
}

// The folder's sync closes what it opened: a long-running program that
// starts synced logs runs out of nothing.
TEST(Sync, SyncedCallsLeaveNoFileOpen) {
  constexpr int kRounds = 20;
  const Log log;
  const std::string file = log.File(LogFormat::Html);
  const std::size_t before = OpenDescriptors();
  for (int round = 0; round < kRounds; ++round) {
    CQuillet quillet(log.name, LogFormat::Html, {LogLevel::Error, LogStart::Replace});
    fs::remove(file);
    quillet.Write("made the log again", LogLevel::Error);
    quillet.Close();
  }
  EXPECT_EQ(OpenDescriptors(), before)
      << kRounds << " synced starts, each with a Write that made the log again and a Close, "
      << "left files open";
}

// A synced Write that rotates the log syncs, before it returns: the new
// file with its header, still at its own name; the old file with its
// trailer, still at the log's name, which the new file takes after it, so
// that the old file's sync stands before the bytes that log.html holds now;
// the folder, which holds both names; and then the entry in the new file.
TEST(Sync, ARotationIsSyncedTheFolderIncludedBeforeTheEntryThatCausedIt) {
  Log log;
  CQuillet::Options options{LogLevel::Normal, LogStart::Replace};
  options.rotateAtBytes = 1;
  log.log.emplace(log.name, LogFormat::Html, options);
  log.log->Write("the first entry", LogLevel::Normal);
  EXPECT_EQ(SyncsOf(log, [&] { log.log->Write("the entry that rotates", LogLevel::Normal); }),
            (Syncs{"fdatasync log.html.rotating", "fdatasync log.html before the last bytes",
                   "fsync .", "fdatasync log.html"}));
  EXPECT_TRUE(fs::is_regular_file(log.dir / "log.1.html")) << "the log was not rotated";
}

}  // namespace
