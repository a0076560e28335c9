#include <execinfo.h>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>

#include "crash_clock.h"
#include "crash_entry.h"
#include "crash_slots.h"
#include "crash_text.h"
#include "layouts.h"
#include "logwriter/quillet.h"

namespace quillet::detail {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kSignalCount = std::size(kSignals);
constexpr int kMostFrames = 64;
// The escaped text takes at most six bytes for each of its own; the rest of
// an entry is its stamp and markup.
constexpr std::size_t kPieceRoom = 6 * CrashText::kRoom + 512;
// The handler lays out an entry and walks the stack on this stack.
constexpr std::size_t kAlternateStackSize = std::size_t{128} * 1024;
// How long a thread that crashes while another writes the entry waits for
// it before the process dies all the same.
constexpr auto kLongestWaitForTheEntry = std::chrono::seconds(10);
// The writer's own flags (append_file_posix.cpp), so that the entry goes
// where the next Write would go; a missing file is made, as a Write makes it.
constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_CREAT;

// What stood before Quillet's handlers, put back by the last release.
std::mutex holding;  // Hold and Release take turns, never the handlers
int holders = 0;
std::atomic<bool> installed{false};
struct sigaction previousActions[kSignalCount];
std::terminate_handler previousTerminate = nullptr;

// The one entry of the process: the first thread to crash writes it, in
// memory reserved here; a thread crashing meanwhile waits for it, and the
// SIGABRT of std::terminate's abort finds it written.
enum class EntryState { None, Writing, Written };
std::atomic<EntryState> entryState{EntryState::None};
static_assert(std::atomic<EntryState>::is_always_lock_free, "the handlers share the state");
CrashText text;
char frameNames[CrashText::kRoom];
alignas(std::max_align_t) std::byte pieceRoom[kPieceRoom];

bool ClaimTheEntry() {
  EntryState expected = EntryState::None;
  return entryState.compare_exchange_strong(expected, EntryState::Writing);
}

void WaitForTheEntry() {
  const auto deadline = std::chrono::steady_clock::now() + kLongestWaitForTheEntry;
  while (entryState.load() != EntryState::Written && std::chrono::steady_clock::now() < deadline) {
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

std::string_view NameOf(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    default: return "SIGABRT";
  }
}

// A fault of the program's own, rather than a signal sent: it comes back
// when the faulting instruction runs again.
bool IsFault(int signal, const siginfo_t* info) {
  return signal != SIGABRT && info != nullptr && info->si_code > 0;
}

std::uintptr_t InstructionOf(const void* context) {
  const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(machine->uc_mcontext.pc);
#else
  static_cast<void>(machine);
  return 0;
#endif
}

// Names come from the C library, which writes them to a descriptor without
// allocating: to a pipe here, which holds them all, read back at once.
std::size_t ReadFrameNames(void* const* frames, int count) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
  backtrace_symbols_fd(frames, count, ends[1]);
  close(ends[1]);
  std::size_t size = 0;
  for (;;) {
    const ssize_t got = read(ends[0], frameNames + size, sizeof frameNames - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  close(ends[0]);
  return size;
}

// The frames from first on, each by its name where the system gives one,
// else by its address alone.
void PutFrames(void* const* frames, int count) {
  std::string_view names(frameNames, ReadFrameNames(frames, count));
  for (int frame = 0; frame < count; ++frame) {
    const std::size_t end = names.find('\n');
    bool shown = false;
    if (end != std::string_view::npos) {
      shown = text.PutFrame(static_cast<std::size_t>(frame), names.substr(0, end));
      names.remove_prefix(end + 1);
    } else {
      HexRoom room;
      shown = text.PutFrame(static_cast<std::size_t>(frame),
                            Hex(reinterpret_cast<std::uintptr_t>(frames[frame]), room));
    }
    if (!shown) return;
  }
}

// The stack as the unwinder sees it, from the frame at the instruction
// given, where it is found, on.
void PutStack(std::uintptr_t from) {
  void* frames[kMostFrames];
  const int count = backtrace(frames, kMostFrames);
  int first = 0;
  for (int frame = 0; frame < count; ++frame) {
    if (reinterpret_cast<std::uintptr_t>(frames[frame]) == from) {
      first = frame;
      break;
    }
  }
  PutFrames(frames + first, count - first);
}

void AppendTo(const crash_slots::HeldLog& log, std::string_view piece) {
  const int descriptor = open(log.fileName, kFlags, 0666);
  if (descriptor < 0) return;
  while (!piece.empty()) {
#ifdef __linux__
    // As the writer does: pwrite appends, and refuses what is no file.
    const ssize_t written = pwrite(descriptor, piece.data(), piece.size(), 0);
#else
    const ssize_t written = write(descriptor, piece.data(), piece.size());
#endif
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    piece.remove_prefix(static_cast<std::size_t>(written));
  }
  if (log.synced) fdatasync(descriptor);
  close(descriptor);
}

// Lays the text out as an error entry of each log's layout and appends it.
void WriteTheEntry() {
  const std::tm now = crash_clock::Now();
  crash_slots::HeldLog log;
  for (int slot = 0; slot < kCrashEntryLogs; ++slot) {
    if (!crash_slots::Read(slot, log)) continue;
    std::pmr::monotonic_buffer_resource memory(pieceRoom, sizeof pieceRoom,
                                               std::pmr::null_memory_resource());
    AppendTo(log, LayoutFor(log.format).Entry(memory, now, LogLevel::Error, text.Text()));
  }
  entryState.store(EntryState::Written);
}

int IndexOf(int signal) {
  for (std::size_t index = 0; index < kSignalCount; ++index) {
    if (kSignals[index] == signal) return static_cast<int>(index);
  }
  return 0;
}

// What stood before runs next: a fault comes back when the handler returns
// and meets it, a signal sent or raised is sent again, and runs once this
// handler has returned and unblocked it.
void PassOn(int signal, const siginfo_t* info) {
  sigaction(signal, &previousActions[IndexOf(signal)], nullptr);
  if (!IsFault(signal, info)) raise(signal);
}

void OnCrash(int signal, siginfo_t* info, void* context) {
  const int savedError = errno;
  if (ClaimTheEntry()) {
    text.Clear();
    text.Put("PROGRAM CRASHED: ");
    text.Put(NameOf(signal));
    if (IsFault(signal, info)) {
      text.Put(" at address ");
      text.PutHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    PutStack(InstructionOf(context));
    WriteTheEntry();
  } else {
    WaitForTheEntry();
  }
  PassOn(signal, info);
  errno = savedError;
}

// The exception's own text, as the program would have shown it.
void PutTheException() {
  const std::exception_ptr current = std::current_exception();
  if (!current) {
    text.Put("std::terminate called without an exception");
    return;
  }
  try {
    std::rethrow_exception(current);
  } catch (const CQuillet::Exception& error) {
    text.Put(error.GetMessage());
  } catch (const std::exception& error) {
    text.Put(error.what());
  } catch (...) {
    text.Put("an exception of unknown type");
  }
}

[[noreturn]] void OnTerminate() {
  if (ClaimTheEntry()) {
    text.Clear();
    text.Put("PROGRAM TERMINATED: ");
    PutTheException();
    PutStack(0);
    WriteTheEntry();
  }
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

// Each thread's own stack for the handler, so that a thread whose stack
// overflowed still gets its entry; a thread that has one of its own keeps it.
class AlternateStack {
 public:
  void Give() {
    if (memory) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    memory.reset(new (std::nothrow) char[kAlternateStackSize]);
    if (!memory) return;
    stack_t mine{};
    mine.ss_sp = memory.get();
    mine.ss_size = kAlternateStackSize;
    if (sigaltstack(&mine, nullptr) != 0) memory.reset();
  }
  ~AlternateStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }

 private:
  std::unique_ptr<char[]> memory;
};

void GiveThisThreadAnAlternateStack() {
  thread_local AlternateStack stack;
  stack.Give();
}

void Install() {
  // The first walk of the stack loads the unwinder, which a handler may not.
  void* frame = nullptr;
  backtrace(&frame, 1);
  GiveThisThreadAnAlternateStack();
  struct sigaction action {};
  action.sa_sigaction = OnCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // A fault inside the handler, any of them, then kills at once rather
  // than entering it again.
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (std::size_t index = 0; index < kSignalCount; ++index) {
    sigaction(kSignals[index], &action, &previousActions[index]);
  }
  previousTerminate = std::set_terminate(OnTerminate);
  installed.store(true, std::memory_order_relaxed);
}

void Uninstall() {
  installed.store(false, std::memory_order_relaxed);
  for (std::size_t index = 0; index < kSignalCount; ++index) {
    struct sigaction current {};
    sigaction(kSignals[index], nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnCrash) {
      sigaction(kSignals[index], &previousActions[index], nullptr);
    }
  }
  if (std::get_terminate() == OnTerminate) std::set_terminate(previousTerminate);
}

}  // namespace

int HoldCrashEntry(const std::string& fileName, int format, bool synced) {
  if (fileName.size() >= crash_slots::kNameRoom) {
    throw CQuillet::Exception("The option crashEntry cannot keep a file name of " +
                              std::to_string(fileName.size()) + " bytes");
  }
  // Open refuses a name with a NUL right after: the shorter name the handler
  // would open is no log.
  if (fileName.find('\0') != std::string::npos) return -1;
  const std::lock_guard<std::mutex> turn(holding);
  const int slot = crash_slots::Hold(fileName, format, synced);
  if (slot < 0) {
    throw CQuillet::Exception("The option crashEntry is held by " +
                              std::to_string(kCrashEntryLogs) + " open logs already");
  }
  if (holders++ == 0) Install();
  // The entry's time starts from now, until the log's first stamp.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  crash_clock::Record(now, local);
  return slot;
}

void ReleaseCrashEntry(int slot) noexcept {
  if (slot < 0) return;
  const std::lock_guard<std::mutex> turn(holding);
  crash_slots::Release(slot);
  if (--holders == 0) Uninstall();
}

void RecordLocalTime(std::time_t second, const std::tm& local) noexcept {
  crash_clock::Record(second, local);
  if (installed.load(std::memory_order_relaxed)) GiveThisThreadAnAlternateStack();
}

}  // namespace quillet::detail
