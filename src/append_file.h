#pragma once

#include <string>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <boost/filesystem/path.hpp>
#endif

namespace quillet::detail {

// The log's file, held for one call. It is opened for appending through the
// system's own call, so that whoever shares the log's folder cannot steer
// it: a link at the name is refused rather than followed, so is a FIFO, a
// pipe or a socket, none of them makes the call wait, and a program started
// meanwhile by another thread inherits nothing. The file is closed when the
// object goes, if Close did not close it first.
class AppendFile {
 public:
  enum class Mode {
    CreateNew,       // only a file made by this call; fails when anything has the name
    CreateOrAppend,  // the file at the name, made when there is none
  };

  // The name as the caller gave it, which the system takes as it is; on
  // Windows, in the ANSI code page. A file that will be synced says so, as
  // Windows syncs only through a handle with write access.
  AppendFile(const std::string& fileName, Mode mode, bool synced);
  AppendFile(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  AppendFile& operator=(AppendFile&&) = delete;
  ~AppendFile();

  bool IsOpen() const;
  // Whether Mode::CreateNew failed because something stood at the name.
  bool NameWasTaken() const { return nameWasTaken; }
  // Whether this call made the file, so that its name is new in its folder.
  bool WasMade() const { return made; }
  // The system's reason for the last call that failed.
  std::error_code Error() const { return error; }

  // Appends every byte, or returns false when the system refused the rest.
  bool Append(std::string_view bytes);
  // Whether Append refused, before its first byte, what opened at the name
  // and is no file: a FIFO with a reader, or a pipe.
  bool RefusedAsNoFile() const;
  // Returns once every byte written to the file is on the storage device.
  bool Sync();
  // False when the system reports that the bytes may not have reached the file.
  bool Close();

 private:
#ifdef _WIN32
  boost::filesystem::path path;  // names the lock that appends take turns at
  void* handle;
  bool writeAccess;  // a synced handle writes at the end by its offset
#else
  int descriptor = -1;
#endif
  bool made = false;
  bool nameWasTaken = false;
  std::error_code error;
};

// Returns once the names in the folder of the file are on the storage
// device, so that a file made there is found after a crash of the machine.
std::error_code SyncFolderOf(const std::string& fileName);

}  // namespace quillet::detail
