#include "pause.h"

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
// wait ends. Input that is no terminal is left as it is.
class SingleKeyMode {
 public:
  explicit SingleKeyMode(int terminal) : terminal(terminal) {
    active = tcgetattr(terminal, &saved) == 0;
    if (!active) return;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(terminal, TCSANOW, &raw);
  }
  ~SingleKeyMode() {
    if (active) tcsetattr(terminal, TCSANOW, &saved);
  }
  SingleKeyMode(const SingleKeyMode&) = delete;
  SingleKeyMode& operator=(const SingleKeyMode&) = delete;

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
  // The mode is set before the prompt shows, so a key pressed as soon as
  // it shows is already read as a single key.
  const SingleKeyMode singleKey(STDIN_FILENO);
  std::cout << "Press any key to continue . . . " << std::flush;
  ReadOneByte();
  std::cout << std::endl;
}

#endif
