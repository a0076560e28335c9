#pragma once

#include <string>

#include "api_windows.h"

namespace test_support {

// Closes a handle of the system however the test ends.
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle(handle) {}
  ~Handle() {
    if (handle != nullptr) CloseHandle(handle);
  }
  Handle(Handle&& other) noexcept : handle(other.handle) { other.handle = nullptr; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&&) = delete;

  HANDLE Get() const { return handle; }

 private:
  HANDLE handle;
};

// The writer program lies beside the test program.
inline std::string WriterProgram() {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, length);
  return path.substr(0, path.find_last_of("\\/") + 1) + "quillet-log-writer.exe";
}

// The process started by the command line, or an empty handle. With
// inheritHandles, it gets every handle of this process that may be
// inherited, as a program starting a tool for its own use may ask.
inline Handle StartProcess(const std::string& command, bool inheritHandles = false) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string line = command;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, inheritHandles ? TRUE : FALSE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return Handle();
  }
  CloseHandle(process.hThread);
  return Handle(process.hProcess);
}

// What programs started by a test meet at: a semaphore that each releases
// once it is ready, and an event that tells them all to go on. Their names
// hold this process's id, so that tests running at once do not share them.
struct StartingLine {
  StartingLine(const std::string& purpose, long programs)
      : readyName("Local\\quillet-test-" + purpose + "-ready-" + Id()),
        goName("Local\\quillet-test-" + purpose + "-go-" + Id()),
        ready(CreateSemaphoreA(nullptr, 0, programs, readyName.c_str())),
        go(CreateEventA(nullptr, TRUE, FALSE, goName.c_str())) {}

  bool IsMade() const { return ready.Get() != nullptr && go.Get() != nullptr; }

  // The two names as the programs take them on their command line.
  std::string Names() const { return readyName + ' ' + goName; }

  static std::string Id() { return std::to_string(GetCurrentProcessId()); }

  std::string readyName;
  std::string goName;
  Handle ready;
  Handle go;
};

}  // namespace test_support
