#pragma once

#include <boost/filesystem/fstream.hpp>
#include <string>

// The least that the stream Quillet keeps allows: opened in its modes,
// unbuffered, the bytes of one piece in one write, flushed and closed.
inline void AppendThroughTheStream(const boost::filesystem::path& file, const std::string& bytes) {
  boost::filesystem::ofstream out;
  out.rdbuf()->pubsetbuf(nullptr, 0);
  out.open(file, std::ios::out | std::ios::app | std::ios::ate);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  out.close();
}
