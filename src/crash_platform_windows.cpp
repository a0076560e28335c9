#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api_windows.h"
#include "append_lock_windows.h"
#include "crash_platform.h"
#include "crash_writing.h"

// On Windows a fault reaches the unhandled-exception filter, in the thread
// that faulted and in no signal handler; abort raises the C run-time
// library's SIGABRT. Neither runs on a stack of its own, so a stack
// overflow has no entry promised.
namespace quillet::detail::crash_platform {
namespace {

constexpr int kMostFrames = 64;
// Every LF of the piece becomes CR LF, as in the writer's text-mode file.
constexpr std::size_t kLinesRoom = 2 * (6 * CrashText::kRoom + 512);

using SignalHandler = void (*)(int);
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
SignalHandler previousAbort = SIG_DFL;
char lines[kLinesRoom];

std::string_view NameOf(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_INT_OVERFLOW: return "EXCEPTION_INT_OVERFLOW";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_BREAKPOINT: return "EXCEPTION_BREAKPOINT";
    default: return "EXCEPTION";
  }
}

// The memory touched for a fault of memory, else the faulting instruction.
std::uintptr_t AddressOf(const EXCEPTION_RECORD& record) {
  const bool ofMemory = record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
                        record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR;
  if (ofMemory && record.NumberParameters >= 2) {
    return static_cast<std::uintptr_t>(record.ExceptionInformation[1]);
  }
  return reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
}

// The frames from the context on, by the unwinding data of each module, as
// the system unwinds an exception; addresses only, since naming them takes
// the loader's lock.
void PutFramesFrom(CrashText& text, CONTEXT context) {
#if defined(_M_X64) || defined(__x86_64__)
  for (std::size_t frame = 0; frame < kMostFrames && context.Rip != 0; ++frame) {
    HexRoom room;
    if (!text.PutFrame(frame, Hex(static_cast<std::uintptr_t>(context.Rip), room))) return;
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
    if (function == nullptr) {
      // A leaf function: its return address is on the top of the stack.
      context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
      context.Rsp += sizeof(DWORD64);
    } else {
      void* handlerData = nullptr;
      DWORD64 establisherFrame = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                       &establisherFrame, nullptr);
    }
  }
#else
  static_cast<void>(text);
  static_cast<void>(context);
#endif
}

LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* pointers) {
  if (crash_writing::Claim()) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    CrashText& text = crash_writing::Text();
    text.Clear();
    text.Put("PROGRAM CRASHED: ");
    text.Put(NameOf(record.ExceptionCode));
    text.Put(" (");
    text.PutHex(record.ExceptionCode);
    text.Put(") at address ");
    text.PutHex(AddressOf(record));
    PutFramesFrom(text, *pointers->ContextRecord);
    crash_writing::Write();
  } else {
    crash_writing::WaitForIt();
  }
  return previousFilter != nullptr ? previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

// The run-time library puts SIG_DFL back before calling the handler, and
// abort ends the process once it returns.
void OnAbort(int signal) {
  if (crash_writing::Claim()) {
    CrashText& text = crash_writing::Text();
    text.Clear();
    text.Put("PROGRAM CRASHED: SIGABRT");
    PutStack(text, 0);
    crash_writing::Write();
  } else {
    crash_writing::WaitForIt();
  }
  if (previousAbort != SIG_DFL && previousAbort != SIG_IGN) previousAbort(signal);
}

// The piece with each LF as CR LF, as the writer writes it.
std::string_view InTextMode(std::string_view piece) {
  std::size_t size = 0;
  for (const char c : piece) {
    if (size + 2 > sizeof lines) break;
    if (c == '\n') lines[size++] = '\r';
    lines[size++] = c;
  }
  return {lines, size};
}

}  // namespace

void Install() {
  previousFilter = SetUnhandledExceptionFilter(OnUnhandled);
  previousAbort = std::signal(SIGABRT, OnAbort);
}

void Uninstall() {
  const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(previousFilter);
  if (filter != OnUnhandled) SetUnhandledExceptionFilter(filter);
  const SignalHandler abortHandler = std::signal(SIGABRT, previousAbort);
  if (abortHandler != OnAbort && abortHandler != SIG_ERR) std::signal(SIGABRT, abortHandler);
}

void PrepareThisThread() noexcept {}

void PutStack(CrashText& text, std::uintptr_t /*from*/) noexcept {
  CONTEXT context{};
  RtlCaptureContext(&context);
  PutFramesFrom(text, context);
}

// As the writer appends: under the lock that keeps the processes on one log
// apart, at the end, synced when the log is.
void Append(const crash_slots::HeldLog& log, std::string_view piece) noexcept {
  const std::string_view bytes = InTextMode(piece);
  const HANDLE file = CreateFileA(log.fileName, log.synced ? GENERIC_WRITE : FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  try {
    const AppendLock appending(log.fileName);
    OVERLAPPED atTheEnd{};
    atTheEnd.Offset = atTheEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              log.synced ? &atTheEnd : nullptr);
    if (log.synced) FlushFileBuffers(file);
  } catch (...) {
    // The lock's name could not be made: the process dies unreported.
  }
  CloseHandle(file);
}

}  // namespace quillet::detail::crash_platform
