#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "demo_run.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/process.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string kPause = "Press any key to continue . . . \n";

const std::string kTextLog = kTextHeader +
                             "hh:mm:ss -------> PROGRAM STARTED\n"
                             "hh:mm:ss WARNING: \n"
                             "hh:mm:ss WARNING: This is a Warning\n"
                             "hh:mm:ss WARNING: \n"
                             "hh:mm:ss |ERROR|> \n"
                             "hh:mm:ss |ERROR|> This is an Error\n"
                             "hh:mm:ss |ERROR|> \n"
                             "hh:mm:ss -------> PROGRAM ENDED\n";

std::string HtmlEntry(const std::string& colour, const std::string& line) {
  return kHtmlIndent + colour + "hh:mm:ss " + line + kHtmlEntryEnd;
}

const std::string kHtmlLog =
    kHtmlHeader + HtmlEntry(kBlack, "-------> PROGRAM STARTED") + HtmlEntry(kBlue, "WARNING: ") +
    HtmlEntry(kBlue, "WARNING: This is a Warning") + HtmlEntry(kBlue, "WARNING: ") +
    HtmlEntry(kRed, "|ERROR|> ") + HtmlEntry(kRed, "|ERROR|> This is an Error") +
    HtmlEntry(kRed, "|ERROR|> ") + HtmlEntry(kBlack, "-------> PROGRAM ENDED") + kHtmlTrailer;

struct StartCase {
  const char* what;
  const char* setUp;  // run in the demo's folder before it starts
};

TEST(Demo, WritesBothLogsInTheOrderOfItsScript) {
  const StartCase cases[] = {
      {"with no input", "true"},
      // As a daemon is started: the first file the demo opens, its log,
      // gets descriptor 0.
      {"with its standard input closed", "exec <&-"},
  };
  for (const StartCase& c : cases) {
    const TempDir dir;
    const DemoRun run = RunDemo(dir, c.setUp);
    EXPECT_EQ(run.exitStatus, 0) << c.what;
    EXPECT_EQ(run.output, kPause) << c.what;
    EXPECT_EQ(MaskTimes(ReadFile(dir / "log.log")), kTextLog) << c.what;
    EXPECT_EQ(MaskTimes(ReadFile(dir / "log.html")), kHtmlLog) << c.what;
  }
}

TEST(Demo, ASecondRunReplacesBothLogs) {
  const TempDir dir;
  RunDemo(dir);
  const DemoRun second = RunDemo(dir);
  EXPECT_EQ(second.exitStatus, 0);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.log")), kTextLog);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.html")), kHtmlLog);
}

// Each file a user finds in the folder after the demo, but its console
// output, with its times masked.
std::map<std::string, std::string> FilesLeft(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
    const std::string name = entry.path().lexically_relative(dir.Path()).string();
    if (entry.is_regular_file() && name != "output.txt") {
      files[name] = MaskTimes(ReadFile(entry.path().string()));
    }
  }
  return files;
}

struct ErrorCase {
  const char* what;
  const char* setUp;   // run in the demo's folder before it starts
  std::string report;  // what the demo prints before its pause
  std::map<std::string, std::string> left;
};

// An error ends the script: the demo reports it, pauses and exits with 0,
// and leaves the logs as they are, the HTML log unfinished.
TEST(Demo, AnErrorIsReportedAndTheLogsAreLeftAsTheyAre) {
  const ErrorCase cases[] = {
      {"an old log that cannot be removed",
       "mkdir log.html && touch log.html/inside",
       "Unknown Exception Thrown\n",
       {{"log.html/inside", ""}}},
      {"a working directory that cannot take files",
       "mkdir gone && cd gone && rmdir ../gone",
       "CQuillet Exception : Cannot open file \"log.html\"\n",
       {}},
      {"a second log that cannot be created",
       "mkdir log.log && touch log.log/inside",
       "Unknown Exception Thrown\n",
       {{"log.html", kHtmlHeader}, {"log.log/inside", ""}}},
      // A limit of 512 bytes, in the shell's blocks: the second HTML entry
      // crosses it, and SIGXFSZ, ignored, does not end the demo.
      {"a log past the file-size limit",
       "ulimit -f 1",
       "CQuillet Exception : Cannot write file \"log.html\"\n",
       {{"log.html", kHtmlLog.substr(0, 512)},
        {"log.log", kTextHeader + "hh:mm:ss -------> PROGRAM STARTED\n"}}},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    const DemoRun run = RunDemo(dir, c.setUp);
    EXPECT_EQ(run.exitStatus, 0) << c.what;
    EXPECT_EQ(run.output, c.report + kPause) << c.what;
    EXPECT_EQ(FilesLeft(dir), c.left) << c.what;
  }
}

// The demo's exit status as a shell reports it: 128 plus the signal's
// number for a program a signal ended.
int ShellStatus(int status) {
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Runs the demo with no input and standard output a pipe whose reader has
// gone, as `quillet-demo </dev/null | true` does once true has ended.
int RunDemoWithoutAReader(const TempDir& dir) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  close(ends[0]);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // As from a shell, SIGPIPE at its default, which ends a program.
    std::signal(SIGPIPE, SIG_DFL);
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing >= 0 && dup2(nothing, STDIN_FILENO) >= 0 && dup2(ends[1], STDOUT_FILENO) >= 0 &&
        chdir(dir.Path().c_str()) == 0) {
      execl(QUILLET_DEMO, "quillet-demo", nullptr);
    }
    _exit(127);
  }
  close(ends[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return ShellStatus(status);
}

TEST(Demo, AConsoleThatLostItsReaderCostsNothing) {
  const TempDir dir;
  EXPECT_EQ(RunDemoWithoutAReader(dir), 0);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.log")), kTextLog);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.html")), kHtmlLog);
}

// What the terminal shows until `wanted` appears, or five seconds pass.
std::string ReadUntil(int terminal, const std::string& wanted) {
  std::string shown;
  pollfd ready{terminal, POLLIN, 0};
  char chunk[256];
  while (shown.find(wanted) == std::string::npos && poll(&ready, 1, 5000) > 0) {
    const ssize_t length = read(terminal, chunk, sizeof chunk);
    if (length <= 0) break;
    shown.append(chunk, static_cast<std::size_t>(length));
  }
  return shown;
}

// The demo started in a folder with a pseudo-terminal as its console, the
// test holding the terminal's other side as a user's terminal window does.
// With its output stopped, as Ctrl-S stops it, the terminal shows nothing
// and the demo's first write to it waits until StartOutput. The demo is
// killed if it is still running when the object goes.
class DemoOnATerminal {
 public:
  DemoOnATerminal(const TempDir& dir, bool outputStopped) {
    if (openpty(&terminal, &demoSide, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    // Read before the demo starts, which may change it at once.
    tcgetattr(demoSide, &modeBefore);
    if (outputStopped) tcflow(demoSide, TCOOFF);
    demo = fork();
    if (demo < 0) throw std::runtime_error("fork failed");
    if (demo == 0) {
      close(terminal);
      if (login_tty(demoSide) == 0 && chdir(dir.Path().c_str()) == 0) {
        execl(QUILLET_DEMO, "quillet-demo", nullptr);
      }
      _exit(127);
    }
  }
  ~DemoOnATerminal() {
    if (demo > 0) {
      kill(demo, SIGKILL);
      waitpid(demo, nullptr, 0);
    }
    close(demoSide);
    close(terminal);
  }
  DemoOnATerminal(const DemoOnATerminal&) = delete;
  DemoOnATerminal& operator=(const DemoOnATerminal&) = delete;

  int Terminal() const { return terminal; }
  const termios& ModeBefore() const { return modeBefore; }
  void StartOutput() const { tcflow(demoSide, TCOON); }

  // Whether the demo waits in a write to its console, as /proc shows the
  // system call a process waits in: its number, then its arguments.
  bool WaitsWritingToTheTerminal() const {
    std::ifstream call("/proc/" + std::to_string(demo) + "/syscall");
    long number = -1;
    std::string descriptor;
    call >> number >> descriptor;
    return number == SYS_write && descriptor == "0x" + std::to_string(STDOUT_FILENO);
  }

  // The exit status, or -1 when the demo is still running after the wait.
  int ExitStatusAfter(int milliseconds) {
    for (int waited = 0; waited <= milliseconds; waited += 10) {
      int status = 0;
      if (waitpid(demo, &status, WNOHANG) == demo) {
        demo = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10'000);
    }
    return -1;
  }

 private:
  int terminal = -1;
  int demoSide = -1;
  termios modeBefore{};
  pid_t demo = -1;
};

TEST(Demo, OnATerminalOneKeyWithoutEnterEndsThePauseUnshownAndTheModeIsRestored) {
  const TempDir dir;
  DemoOnATerminal demo(dir, false);

  EXPECT_NE(ReadUntil(demo.Terminal(), kPause.substr(0, kPause.size() - 1)).find("Press any key"),
            std::string::npos);
  EXPECT_EQ(demo.ExitStatusAfter(200), -1) << "the demo did not wait for a key";
  EXPECT_EQ(ReadFile(dir / "log.log").find("PROGRAM ENDED"), std::string::npos);

  // The key is read, not shown: the terminal goes on to the next line alone.
  ASSERT_EQ(write(demo.Terminal(), "x", 1), 1);
  EXPECT_EQ(ReadUntil(demo.Terminal(), "\n"), "\r\n") << "the key typed at the pause was echoed";
  EXPECT_EQ(demo.ExitStatusAfter(5000), 0) << "one key press did not end the pause";
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.log")), kTextLog);

  termios after{};
  tcgetattr(demo.Terminal(), &after);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), demo.ModeBefore().c_lflag & (ICANON | ECHO))
      << "the terminal was left without line editing or echo";
}

// A key pressed the moment the prompt shows, before the demo could have
// done anything after showing it. The terminal takes a typed key, and
// echoes it or not, as the key arrives; so the key is typed while the
// prompt is on its way to a terminal whose output is stopped, and the
// prompt shows once output starts again.
TEST(Demo, OnATerminalAKeyTypedAsThePromptShowsIsReadUnshown) {
  const TempDir dir;
  DemoOnATerminal demo(dir, true);
  ASSERT_TRUE(WaitUntil([&] { return demo.WaitsWritingToTheTerminal(); }, std::chrono::seconds(5)))
      << "the demo did not come to its prompt";

  ASSERT_EQ(write(demo.Terminal(), "x", 1), 1);
  demo.StartOutput();
  EXPECT_EQ(ReadUntil(demo.Terminal(), "\n"), "Press any key to continue . . . \r\n")
      << "the key typed as the prompt showed was echoed";
  EXPECT_EQ(demo.ExitStatusAfter(5000), 0)
      << "the key typed as the prompt showed did not end the pause";
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.log")), kTextLog);
}

}  // namespace
