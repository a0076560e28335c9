// Quillet: log files of time-stamped entries at three levels, as plain text
// or as an HTML page coloured by level.
//
// A CQuillet starts a log under a base name and a format code, adding the
// extension (".html" or ".log") and replacing any older file of that name,
// or continuing it when its options say so.
// Every call opens the file, appends one piece (the header, an entry or the
// trailer), flushes and closes it again, so the file is whole after every
// call and free for other programs between calls. An entry's text stands
// byte for byte in the plain-text log and escaped in the HTML page, where
// markup shows as text. The log's folder must exist. Failures are thrown,
// each a std::exception: CQuillet::Exception for the log's own errors,
// Boost.Filesystem's errors as they are. CQuillet, LogFormat, LogLevel,
// LogSync and LogStart are the whole interface; what stands in namespace
// quillet::detail is Quillet's own. The calls are described one by one in
// docs/api.md.
//
// Example:
//
//   #include "logwriter/quillet.h"
//
//   try {
//     CQuillet log("server", LogFormat::Html);  // starts server.html
//     log.Write("listening on port 8080", LogLevel::Normal);
//     log.Write("disk 91% full", LogLevel::Warning);
//     log.Close();  // or let the destructor finish the page
//   } catch (const CQuillet::Exception& error) {
//     // "CQuillet Exception : ..." and, for a file, the system's reason
//     std::cerr << error.GetMessage();
//     if (error.Reason()) std::cerr << ": " << error.Reason().message();
//     std::cerr << '\n';
//   } catch (const std::exception& error) {
//     std::cerr << error.what() << '\n';  // Boost.Filesystem's errors
//   }
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <system_error>

#include "logwriter/quillet_export.h"

namespace quillet::detail {
class WritersGate;
}

// Format codes given to CQuillet::Open. Every value other than Html means
// plain text.
namespace LogFormat {
inline constexpr int Text = 0;
inline constexpr int Html = 1;
}  // namespace LogFormat

// Level codes given to CQuillet::Write. Every value other than Normal and
// Warning is written as an error.
namespace LogLevel {
inline constexpr int Normal = 0;
inline constexpr int Warning = 1;
inline constexpr int Error = 2;
}  // namespace LogLevel

// CQuillet::Options::syncFrom is Never or a level code: every entry shown at
// that level or above is on the storage device when Write returns.
namespace LogSync {
inline constexpr int Never = -1;
}  // namespace LogSync

// CQuillet::Options::start: how Open treats an older file of the log's name.
namespace LogStart {
inline constexpr int Replace = 0;  // removed, and the log starts empty
inline constexpr int Append = 1;   // continued after a header of its own
}  // namespace LogStart

// CQuillet::Options::stamp: what an entry's stamp shows. The header shows
// the date and time to the second whichever is chosen.
namespace LogStamp {
inline constexpr int Time = 0;      // the local time, 20:07:23
inline constexpr int DateTime = 1;  // date, milliseconds, zone: 2027-01-02 20:07:23.123 +01:00
}  // namespace LogStamp

// One log file at a time. Every operation opens the file, appends one piece
// and closes it again, so the file is complete whenever a call returns and
// free for others between calls.
//
// Threads: Write may be called from several threads at once on one object,
// each entry landing whole. Open, Close, moves and destruction change the
// object, so none of them may overlap any other call on it; the object
// takes no lock, and sequencing them is the caller's (docs/threads.md).
class QUILLET_EXPORT CQuillet {
 public:
  // A std::exception, whose what() is the text of GetMessage(), so that a
  // program catching std::exception alone is told the log's errors too.
  class QUILLET_EXPORT Exception : public std::exception {
   public:
    explicit Exception(const std::string& detail);
    Exception(const std::string& detail, std::error_code reason);
    const char* what() const noexcept override;
    // <windows.h> defines GetMessage as GetMessageA or GetMessageW. The
    // member keeps its own name whatever was included before, and on
    // Windows the two spellings the macro may make of a call lead to it.
#pragma push_macro("GetMessage")
#undef GetMessage
    std::string GetMessage() const;
#ifdef _WIN32
    std::string GetMessageA() const { return GetMessage(); }
    std::string GetMessageW() const { return GetMessage(); }
#endif
#pragma pop_macro("GetMessage")
    // Why the system refused the file, for "Cannot open file" and "Cannot
    // write file"; empty for the errors of the object's state or options.
    std::error_code Reason() const { return reason; }

   private:
    std::string message;
    std::error_code reason;
  };

  // What a log may ask beyond the plain start; the defaults are the plain
  // start's behaviour and cost.
  struct Options {
    int syncFrom = LogSync::Never;
    int start = LogStart::Replace;
    int stamp = LogStamp::Time;
    // While the log is open, a death of the process by SIGSEGV, SIGBUS,
    // SIGILL, SIGFPE, SIGABRT, an unhandled Windows exception or an uncaught
    // C++ exception appends an error entry naming it, with the stack's frames
    // (docs/api.md#crash-entry).
    bool crashEntry = false;
    // Rotation, off unless asked for (docs/api.md names the files): before
    // an entry would take the file past rotateAtBytes (0: never), and at the
    // first entry of a new local day when rotateDaily is set, the file is
    // renamed away and the log goes on in a new one. keep rotated files are
    // kept, the older ones removed (0: all kept; negative is refused).
    std::uint64_t rotateAtBytes = 0;
    int keep = 0;
    bool rotateDaily = false;
  };

  // Starts a log as Open does; throws what Open throws.
  CQuillet(const std::string& name, int format);
  CQuillet(const std::string& name, int format, const Options& options);
  CQuillet(const CQuillet&) = delete;
  CQuillet& operator=(const CQuillet&) = delete;
  // The log goes on in the new object; the old one is left closed.
  CQuillet(CQuillet&& other) noexcept;
  // Closes this object's open log first, as destruction would, unless the
  // other's log is the same file: that file is the other's log now.
  CQuillet& operator=(CQuillet&& other) noexcept;
  // Closes an open log; a failure to do so is dropped.
  ~CQuillet() noexcept;

  // Starts the log name plus ".html" (format 1) or ".log", replacing any
  // older file of that name, and writes the header.
  void Open(const std::string& name, int format);
  // The same with options; a value of theirs that is no code of theirs is
  // refused before anything is touched.
  void Open(const std::string& name, int format, const Options& options);
  // Appends one time-stamped entry. Only reads the object, so threads may
  // call it at the same time.
  void Write(const std::string& text, int level);
  // Writes the trailer and leaves the object free for another Open.
  void Close();

  // Whether a log is open: from an Open that got past its state check until
  // a Close that succeeded, so also after an Open that could not reach the
  // file, whose Write, Close and destruction try the file again.
  bool IsOpen() const { return !fileName.empty(); }
  // The open log's file: the name given plus the extension; empty when closed.
  const std::string& FileName() const { return fileName; }

 private:
  int format = LogFormat::Text;
  Options options;
  std::string fileName;  // empty exactly when no log is open
  int crashSlot = -1;    // the log's hold on the crash entry, -1 without one
  // Where the writers of a rotating log meet, on POSIX (none elsewhere).
  std::shared_ptr<const quillet::detail::WritersGate> writersGate;
};
