#pragma once

#include <string>
#include <string_view>

#ifdef _WIN32
#include <boost/filesystem/path.hpp>
#endif

namespace quillet::detail {

// The log's file, held for one call. It is opened for appending through the
// system's own call, so that whoever shares the log's folder cannot steer
// it: a link at the name is refused rather than followed, a FIFO or a full
// pipe never makes the call wait, and a program started meanwhile by another
// thread inherits nothing. The file is closed when the object goes, if Close
// did not close it first.
class CAppendFile {
 public:
  enum class Mode {
    kCreateNew,       // only a file made by this call; fails when anything has the name
    kCreateOrAppend,  // the file at the name, made when there is none
  };

  // The name as the caller gave it, which the system takes as it is; on
  // Windows, in the ANSI code page.
  CAppendFile(const std::string& fileName, Mode mode);
  CAppendFile(CAppendFile&& other) noexcept;
  CAppendFile(const CAppendFile&) = delete;
  CAppendFile& operator=(const CAppendFile&) = delete;
  CAppendFile& operator=(CAppendFile&&) = delete;
  ~CAppendFile();

  bool IsOpen() const;
  // Whether kCreateNew failed because something stood at the name.
  bool NameWasTaken() const { return nameWasTaken; }

  // Appends every byte, or returns false when the system refused the rest.
  bool Append(std::string_view bytes);
  // False when the system reports that the bytes may not have reached the file.
  bool Close();

 private:
#ifdef _WIN32
  boost::filesystem::path path;  // names the lock that appends take turns at
  void* handle;
#else
  int descriptor;
#endif
  bool nameWasTaken = false;
};

}  // namespace quillet::detail
