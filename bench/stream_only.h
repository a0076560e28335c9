#pragma once

#include <boost/filesystem/fstream.hpp>
#include <string>

// A peer: one piece appended through Boost.Filesystem's file stream as
// cheaply as the stream allows, opened for appending and unbuffered, the
// bytes in one write, flushed and closed. Its open seeks to the end twice
// and sets up the C library's FILE, which the floor and Quillet do without.
inline void AppendThroughTheStream(const boost::filesystem::path& file, const std::string& bytes) {
  boost::filesystem::ofstream out;
  out.rdbuf()->pubsetbuf(nullptr, 0);
  out.open(file, std::ios::out | std::ios::app | std::ios::ate);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  out.close();
}
