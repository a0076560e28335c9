#include "logwriter/quillet.h"

#include <array>
#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <ios>
#include <memory_resource>
#include <string_view>

#include "logwriter/layouts.h"
#ifdef _WIN32
#include "logwriter/append_lock.h"
#endif

namespace fs = boost::filesystem;

namespace {

// Room for a header or an entry of a few kilobytes, so that laying one out
// costs no heap allocation; a longer entry takes one allocation of its size.
constexpr std::size_t kComposeRoom = 4096;

std::string Quoted(const std::string& fileName) { return '"' + fileName + '"'; }

// A NUL would cut the name short at the system call, and the shorter name
// would be removed and written instead.
fs::path PathOf(const std::string& fileName) {
  if (fileName.find('\0') != std::string::npos) {
    throw fs::filesystem_error(
        "file name contains a NUL byte", fs::path(fileName),
        boost::system::error_code(EINVAL, boost::system::generic_category()));
  }
  return fs::path(fileName);
}

// The query does not follow links: a link at the name is removed itself,
// never what it points to, so whoever can plant one in the log's folder
// cannot make Open start a file elsewhere. A name the file system cannot
// tell about counts as present, and the removal reports why.
void RemoveWhateverIsAt(const fs::path& path) {
  boost::system::error_code unknown;
  if (fs::symlink_status(path, unknown).type() != fs::file_not_found) fs::remove(path);
}

std::tm LocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

// The piece in one write, flushed. On Windows other processes appending to
// the log wait meanwhile, as their append could land at the same offset.
void WritePiece(fs::ofstream& file, std::string_view bytes,
                [[maybe_unused]] const std::string& fileName) {
#ifdef _WIN32
  const quillet::detail::CAppendLock appending(fileName);
#endif
  // The plain-text trailer is empty, and writing nothing costs a system call.
  if (!bytes.empty()) file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.flush();
}

// Opens the file for appending, lets layOut lay out the bytes of one piece
// in memory, and appends them in a single write, so a process killed
// meanwhile leaves no half piece behind. The stream is unbuffered, the
// laid-out bytes being the buffer; a one-character buffer of our own makes
// it so without the stream allocating one on every open.
template <typename LayOut>
void AppendTo(const std::string& fileName, LayOut layOut) {
  char unbuffered;
  fs::ofstream file;
  file.rdbuf()->pubsetbuf(&unbuffered, 1);
  file.open(PathOf(fileName), std::ios::out | std::ios::app | std::ios::ate);
  if (!file.is_open()) {
    throw CQuillet::Exception("Cannot open file " + Quoted(fileName));
  }
  std::array<std::byte, kComposeRoom> room;
  std::pmr::monotonic_buffer_resource memory(room.data(), room.size());
  WritePiece(file, layOut(memory), fileName);
  file.close();
  if (!file) throw CQuillet::Exception("Cannot write file " + Quoted(fileName));
}

}  // namespace

CQuillet::Exception::Exception(const std::string& detail)
    : message("CQuillet Exception : " + detail) {}

std::string CQuillet::Exception::GetMessage() const { return message; }

CQuillet::CQuillet(const std::string& name, int format) { Open(name, format); }

CQuillet::~CQuillet() noexcept {
  if (fileName.empty()) return;
  try {
    Close();
  } catch (...) {
    // A destructor has no one to report to.
  }
}

void CQuillet::Open(const std::string& name, int format) {
  if (!fileName.empty()) {
    throw Exception("There is currently another Quillet in use");
  }
  const quillet::detail::CLayout& layout = quillet::detail::LayoutFor(format);
  fileName = name;
  fileName += layout.Extension();
  this->format = format;

  RemoveWhateverIsAt(PathOf(fileName));

  AppendTo(fileName,
           [&](std::pmr::memory_resource& memory) { return layout.Header(memory, LocalTime()); });
}

void CQuillet::Write(const std::string& text, int level) {
  if (fileName.empty()) throw Exception("There is currently no Quillet opened");
  const quillet::detail::CLayout& layout = quillet::detail::LayoutFor(format);
  AppendTo(fileName, [&](std::pmr::memory_resource& memory) {
    return layout.Entry(memory, LocalTime(), level, text);
  });
}

void CQuillet::Close() {
  if (fileName.empty()) throw Exception("There is currently no Quillet opened");
  const quillet::detail::CLayout& layout = quillet::detail::LayoutFor(format);
  AppendTo(fileName, [&](std::pmr::memory_resource&) { return layout.Trailer(); });
  fileName.clear();
}
