#include "demo/pause.h"

#ifdef _WIN32

#include <cstdlib>

void Pause() { std::system("pause"); }

#else

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace {

// Puts a terminal into single-key mode for its lifetime, so one key press
// is read without waiting for Enter, and the mode is restored however the
// wait ends.
class CSingleKeyMode {
 public:
  explicit CSingleKeyMode(int terminal) : terminal(terminal) {
    active = tcgetattr(terminal, &saved) == 0;
    if (!active) return;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(terminal, TCSANOW, &raw);
  }
  ~CSingleKeyMode() {
    if (active) tcsetattr(terminal, TCSANOW, &saved);
  }
  CSingleKeyMode(const CSingleKeyMode&) = delete;
  CSingleKeyMode& operator=(const CSingleKeyMode&) = delete;

 private:
  int terminal;
  termios saved{};
  bool active = false;
};

void ReadOneByte() {
  char key = 0;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

void Pause() {
  std::cout << "Press any key to continue . . . " << std::flush;
  if (isatty(STDIN_FILENO)) {
    const CSingleKeyMode singleKey(STDIN_FILENO);
    ReadOneByte();
  } else {
    ReadOneByte();
  }
  std::cout << std::endl;
}

#endif
