#include "file_system.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>

#include "tools.h"

namespace filesystems {
namespace {

namespace fs = std::filesystem;

// What the tests found each file system to do.
const Traits kTraits[] = {
    // name, described, links, hard links, FIFOs, refuses Windows'
    // characters, refuses device names, UTF-16 names, folds case, several
    // machines
    {"Ext4", "ext4", true, true, true, false, false, false, false, false},
    {"Tmpfs", "tmpfs", true, true, true, false, false, false, false, false},
    {"Xfs", "XFS", true, true, true, false, false, false, false, false},
    {"Btrfs", "Btrfs", true, true, true, false, false, false, false, false},
    {"Overlay", "overlay", true, true, true, false, false, false, false, false},
    {"Ntfs", "NTFS (ntfs-3g)", true, true, true, true, true, true, false, false},
    {"Exfat", "exFAT (exfat-fuse)", false, false, false, true, false, true, true, false},
    {"Sshfs", "sshfs", true, true, false, false, false, false, false, false},
    {"SshfsTwoMounts", "sshfs, two mounts", true, true, false, false, false, false, false, true},
};
static_assert(std::size(kTraits) == static_cast<std::size_t>(Kind::SshfsTwoMounts) + 1,
              "one row of traits for each kind, in the order of Kind");

// Images hold the largest log of a test, about 14 MiB; XFS and Btrfs
// refuse to be made smaller than 300 MiB and 114 MiB.
constexpr int kImageMebibytes = 32;
constexpr int kXfsMebibytes = 300;
constexpr int kBtrfsMebibytes = 128;

// The test's mounts are made in a mount namespace of its own, which no other
// program sees and which the kernel takes down, with what is mounted in it,
// once its last process has ended: a test killed half way leaves no mount in
// the machine's table, though a FUSE program it started holds on to its own
// mount until that program is ended.
void KeepMountsToThisTest() {
  static const std::string refusal = [] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string(std::strerror(errno));
    }
    return std::string();
  }();
  if (!refusal.empty()) throw Unavailable("no mount namespace of its own: " + refusal);
}

bool KernelHas(const std::string& type) {
  std::ifstream listed("/proc/filesystems");
  for (std::string line; std::getline(listed, line);) {
    if (line.substr(line.find('\t') + 1) == type) return true;
  }
  return false;
}

// A FUSE program may still hold the mount a moment after its last call.
void Unmount(const std::string& point) {
  if (umount2(point.c_str(), 0) != 0) umount2(point.c_str(), MNT_DETACH);
}

}  // namespace

const Traits& TraitsOf(Kind kind) { return kTraits[static_cast<int>(kind)]; }

std::vector<Kind> EveryKind() {
  return {Kind::Ext4, Kind::Tmpfs, Kind::Xfs,   Kind::Btrfs,         Kind::Overlay,
          Kind::Ntfs, Kind::Exfat, Kind::Sshfs, Kind::SshfsTwoMounts};
}

FileSystem::FileSystem(Kind kind) : kind(kind) {
  KeepMountsToThisTest();
  switch (kind) {
    case Kind::Ext4:
      MountImage("ext4", kImageMebibytes, {Tool("mkfs.ext4", "e2fsprogs"), "-q", "-F"});
      break;
    case Kind::Tmpfs:
      folders = {Made("mount")};
      MountTmpfs(Folder());
      break;
    case Kind::Xfs: MountImage("xfs", kXfsMebibytes, {Tool("mkfs.xfs", "xfsprogs"), "-q"}); break;
    case Kind::Btrfs:
      MountImage("btrfs", kBtrfsMebibytes, {Tool("mkfs.btrfs", "btrfs-progs"), "-q"});
      break;
    case Kind::Overlay: MountOverlay(); break;
    case Kind::Ntfs: MountNtfs(); break;
    case Kind::Exfat: MountExfat(); break;
    case Kind::Sshfs: MountSshfs(1); break;
    case Kind::SshfsTwoMounts: MountSshfs(2); break;
  }
  // A folder of its own for the log, so that what a test finds there is
  // what it wrote: ext4 has lost+found at its root, and the overlay's
  // folder comes from its lower layer.
  if (stored.empty()) stored = Folder();
  for (std::string& folder : folders) folder += "/logs";
  stored += "/logs";
  fs::create_directories(Folder());
}

std::string FileSystem::Made(const std::string& name) const {
  std::string path = work / name;
  fs::create_directories(path);
  return path;
}

// A sparse file of the size: the file system made in it takes room on the
// disk only as it is written.
std::string FileSystem::Image(const std::string& name, int mebibytes) const {
  std::string path = work / name;
  std::ofstream(path).close();
  fs::resize_file(path, static_cast<std::uintmax_t>(mebibytes) << 20);
  return path;
}

// Mounts by the command given, and unmounts at the teardown; a kernel that
// lacks the type makes the file system Unavailable.
void FileSystem::Mount(const std::string& type, const std::vector<std::string>& command,
                       const std::string& point) {
  try {
    Run(command, work.Path().string());
  } catch (const std::runtime_error& failure) {
    if (!KernelHas(type)) throw Unavailable("this kernel has no " + type + ": " + failure.what());
    throw;
  }
  teardown.Add([point] { Unmount(point); });
}

// The image goes through a loop device that mount makes and frees again
// when the image is unmounted.
void FileSystem::MountImage(const std::string& type, int mebibytes,
                            std::vector<std::string> format) {
  const std::string image = Image("image", mebibytes);
  format.push_back(image);
  Run(format, work.Path().string());
  const std::string point = Made("mount");
  imageMount = {Tool("mount", "mount"), "-t", type, "-o", "loop", image, point};
  Mount(type, imageMount, point);
  folders = {point};
}

void FileSystem::MountTmpfs(const std::string& point) {
  Mount("tmpfs",
        {Tool("mount", "mount"), "-t", "tmpfs", "-o",
         "size=" + std::to_string(kImageMebibytes) + "m", "tmpfs", point},
        point);
}

// A container's file system: the log's folder comes from the image's lower
// layer, and what is written lands in the upper layer, a small tmpfs.
void FileSystem::MountOverlay() {
  const std::string layers = Made("layers");
  MountTmpfs(layers);
  // The layers are made before the mount: an overlay's layers must not
  // change beneath it.
  for (const char* layer : {"lower/logs", "upper", "work"}) {
    fs::create_directories(layers + "/" + layer);
  }
  const std::string point = Made("mount");
  Mount("overlay",
        {Tool("mount", "mount"), "-t", "overlay", "-o",
         "lowerdir=" + layers + "/lower,upperdir=" + layers + "/upper,workdir=" + layers + "/work",
         "overlay", point},
        point);
  folders = {point};
}

// ntfs-3g mounted with windows_names keeps out the names that Windows
// cannot open, as a disk shared with Windows needs.
void FileSystem::MountNtfs() {
  const std::string image = Image("image", kImageMebibytes);
  Run({Tool("mkntfs", "ntfs-3g"), "-q", "-F", "-f", image}, work.Path().string());
  const std::string point = Made("mount");
  Mount("fuse", {Tool("ntfs-3g", "ntfs-3g"), "-o", "windows_names", image, point}, point);
  folders = {point};
}

// exfat-fuse takes a block device only: mount makes a loop device for the
// image, as for the kernel's file systems, and frees it with the unmount.
void FileSystem::MountExfat() {
  const std::string image = Image("image", kImageMebibytes);
  Run({Tool("mkfs.exfat", "exfatprogs"), image}, work.Path().string());
  Tool("mount.exfat-fuse", "exfat-fuse");
  const std::string point = Made("mount");
  Mount("fuseblk", {Tool("mount", "mount"), "-t", "exfat-fuse", "-o", "loop", image, point}, point);
  folders = {point};
}

// The server's folder is a small tmpfs, so that it can be filled; each mount
// is a connection of its own, as each machine has.
void FileSystem::MountSshfs(int mounts) {
  const std::string sshfs = Tool("sshfs", "sshfs");
  stored = Made("served");
  MountTmpfs(stored);
  server = std::make_unique<SshServer>(work / "ssh");
  std::vector<std::string> points;
  for (int mount = 1; mount <= mounts; ++mount) {
    const std::string point = Made("mount-" + std::to_string(mount));
    std::vector<std::string> command = {sshfs};
    for (const std::string& option : server->SshfsOptions()) command.push_back(option);
    command.push_back(server->Remote(stored));
    command.push_back(point);
    Mount("fuse", command, point);
    points.push_back(point);
  }
  folders = points;
}

void FileSystem::Fill() const {
  const std::string filler = folders.back() + "/filler";
  const int file = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) throw std::runtime_error("cannot make " + filler + ": " + std::strerror(errno));
  // Where the file system can set room aside without writing it, that is
  // quicker; what is left, or all of it elsewhere, is written after it.
  off_t end = 0;
  for (off_t chunk = off_t{1} << 30; chunk >= 4096; chunk /= 2) {
    while (fallocate(file, 0, end, chunk) == 0) end += chunk;
  }
  lseek(file, end, SEEK_SET);
  const std::string bytes(1 << 20, 'f');
  for (std::size_t chunk = bytes.size(); chunk >= 4096; chunk /= 2) {
    while (write(file, bytes.data(), chunk) > 0) {
    }
  }
  close(file);
}

void FileSystem::Free() const { fs::remove(folders.back() + "/filler"); }

// xfs_io's shutdown without -f asks the kernel to write back nothing, not
// even the journal (FS_IOC_SHUTDOWN with flags 2, NOLOGFLUSH), and ext4
// and Btrfs take the same call as XFS; a kernel that does not know it for
// the file system answers ENOTTY or EOPNOTSUPP, which xfs_io prints.
void FileSystem::Crash() const {
  if (imageMount.empty()) throw std::logic_error("only a file system on an image can crash");
  try {
    Run({Tool("xfs_io", "xfsprogs"), "-x", "-c", "shutdown", imageMount.back()},
        work.Path().string());
  } catch (const std::runtime_error& failure) {
    const std::string said = failure.what();
    for (const int refusal : {ENOTTY, EOPNOTSUPP}) {
      if (said.find(std::strerror(refusal)) != std::string::npos) {
        throw NoShutdown("this kernel cannot shut " + std::string(Is().described) +
                         " down: " + said);
      }
    }
    throw;
  }
}

// The unmount must succeed: detached, the file system would go on under the
// new mount's feet.
void FileSystem::MountAgain() const {
  const std::string& point = imageMount.back();
  if (umount2(point.c_str(), 0) != 0) {
    throw std::runtime_error("cannot unmount " + point + ": " + std::strerror(errno));
  }
  Run(imageMount, work.Path().string());
}

}  // namespace filesystems
