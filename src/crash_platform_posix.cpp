#include <execinfo.h>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>

#include "crash_platform.h"
#include "crash_writing.h"
#include "posix_file.h"

namespace quillet::detail::crash_platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kSignalCount = std::size(kSignals);
constexpr int kMostFrames = 64;
// The handler lays out an entry and walks the stack on this stack.
constexpr std::size_t kAlternateStackSize = std::size_t{128} * 1024;

// What stood before Quillet's handlers, put back by Uninstall.
struct sigaction previousActions[kSignalCount];
char frameNames[CrashText::kRoom];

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

// Each frame by its name where the system gives one, else by its address.
void PutFrames(CrashText& text, void* const* frames, int count) {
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
  if (crash_writing::Claim()) {
    CrashText& text = crash_writing::Text();
    text.Clear();
    text.Put("PROGRAM CRASHED: ");
    text.Put(NameOf(signal));
    if (IsFault(signal, info)) {
      text.Put(" at address ");
      text.PutHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    PutStack(text, InstructionOf(context));
    crash_writing::Write();
  } else {
    crash_writing::WaitForIt();
  }
  PassOn(signal, info);
  errno = savedError;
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

}  // namespace

void Install() {
  // The first walk of the stack loads the unwinder, which a handler may not.
  void* frame = nullptr;
  backtrace(&frame, 1);
  PrepareThisThread();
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
}

void Uninstall() {
  for (std::size_t index = 0; index < kSignalCount; ++index) {
    struct sigaction current {};
    sigaction(kSignals[index], nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnCrash) {
      sigaction(kSignals[index], &previousActions[index], nullptr);
    }
  }
}

void PrepareThisThread() noexcept {
  thread_local AlternateStack stack;
  stack.Give();
}

// The stack as the unwinder sees it, from the frame at the faulting
// instruction on; the frames of the handler itself are left out.
void PutStack(CrashText& text, std::uintptr_t from) noexcept {
  void* frames[kMostFrames];
  const int count = backtrace(frames, kMostFrames);
  int first = 0;
  for (int frame = 0; frame < count; ++frame) {
    if (reinterpret_cast<std::uintptr_t>(frames[frame]) == from) {
      first = frame;
      break;
    }
  }
  PutFrames(text, frames + first, count - first);
}

// With the writer's own flags and append, whose calls a handler may make, so
// that the entry goes where the next Write would go, a missing file made as
// a Write makes it.
void Append(const crash_slots::HeldLog& log, std::string_view piece) noexcept {
  const int descriptor = open(log.fileName, posix::kFlags, 0666);
  if (descriptor < 0) return;
  posix::AppendAll(descriptor, piece);
  if (log.synced) fdatasync(descriptor);
  close(descriptor);
}

}  // namespace quillet::detail::crash_platform
