#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ssh_server.h"
#include "support/files.h"
#include "teardown.h"

namespace filesystems {

// The file systems that users write logs to, each made by a test itself.
enum class Kind { Ext4, Tmpfs, Xfs, Btrfs, Overlay, Ntfs, Exfat, Sshfs, SshfsTwoMounts };

// What a file system does beyond the common ground of POSIX, which the tests
// expect of it.
struct Traits {
  const char* name;               // as a test's name ends
  const char* described;          // as the figures name it
  bool links;                     // holds symbolic links
  bool hardLinks;                 // gives a file a second name, as a rotation does
  bool fifos;                     // holds FIFOs
  bool refusesWindowsCharacters;  // : * ? " < > | and backslash
  bool refusesDeviceNames;        // CON, AUX and the other names of Windows' devices
  bool namesInUtf16;              // bytes that are no UTF-8 refused, 255 characters, not bytes
  bool foldsCase;                 // takes names that differ only in case for one name
  bool severalMachines;           // reached through more than one mount, as several machines do
};

const Traits& TraitsOf(Kind kind);

// Why this kernel cannot stop a file system of the kind as a crash of the
// machine does: no set-up changes that.
class NoShutdown : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
std::vector<Kind> EveryKind();

// A file system made for one test in a temporary folder: an image formatted
// and mounted through a loop device or a FUSE program, a tmpfs, an overlay,
// or an sshd's folder mounted by sshfs. Everything is taken apart when the
// object goes, or when making it fails half way; Unavailable when this
// machine cannot make it. The test must run as root.
class FileSystem {
 public:
  explicit FileSystem(Kind kind);

  const Traits& Is() const { return TraitsOf(kind); }
  // The folder for the log, as a writer reaches it.
  const std::string& Folder() const { return folders.front(); }
  // Every way to that folder: one, or one for each mount.
  const std::vector<std::string>& Folders() const { return folders; }
  // That folder as the file system stores it, where a log's bytes are read:
  // for sshfs, the server's folder, which no mount's cache stands before.
  const std::string& Stored() const { return stored; }

  // Takes every free byte with a file of its own, through the last way to
  // the folder, so that a log there can grow by a little at most; Free
  // removes the file.
  void Fill() const;
  void Free() const;

  // Stops the file system at once, as a crash of the machine does: it takes
  // no call any more, and what it had not written to its image yet, its
  // journal included, is lost. For the kinds on an image (ext4, XFS,
  // Btrfs); NoShutdown where this kernel cannot stop the kind.
  void Crash() const;
  // Unmounts the image and mounts it again, as the restart after a crash
  // does, so that what is read from it then is what the image kept.
  void MountAgain() const;

 private:
  std::string Made(const std::string& name) const;
  std::string Image(const std::string& name, int mebibytes) const;
  void Mount(const std::string& type, const std::vector<std::string>& command,
             const std::string& point);
  void MountImage(const std::string& type, int mebibytes, std::vector<std::string> format);
  void MountTmpfs(const std::string& point);
  void MountOverlay();
  void MountNtfs();
  void MountExfat();
  void MountSshfs(int mounts);

  Kind kind;
  test_support::TempDir work;
  std::unique_ptr<SshServer> server;  // stopped after the mounts that use it
  Teardown teardown;
  std::vector<std::string> folders;
  std::string stored;
  std::vector<std::string> imageMount;  // the command that mounts the image, its point last
};

}  // namespace filesystems
