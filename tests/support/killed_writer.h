#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/process.h"

// A writer that starts a log and writes entries until it is killed, and a
// look at what it left: every piece it was told had been written must be
// there whole and in order; only the piece under way may be missing or, at
// the very end, cut short.
namespace test_support::killed_writer {

// Lengths vary, so that entries straddle the file's page boundaries in every
// way; the markup is escaped in HTML.
inline std::string EntryText(std::size_t number) {
  return "entry " + std::to_string(number) + " <" + std::string(number % 97, 'x') + ">";
}
inline int LevelOf(std::size_t number) { return static_cast<int>(number % 3); }

// The piece a writer lays down as its operation number: the header first,
// then one entry after another.
inline std::string Piece(int format, std::size_t operation) {
  if (operation == 0) return log_pattern::Header(format);
  return log_pattern::Entry(format, LevelOf(operation - 1), EntryText(operation - 1));
}

// Starts a log and writes entries until it is killed, sending one byte to
// the parent each time an operation has returned.
inline void WriteUntilKilled(const std::string& name, int format, int acknowledgements,
                             const CQuillet::Options& options = {}) {
  CQuillet log(name, format, options);
  WriteAll(acknowledgements, "+");
  for (std::size_t number = 0;; ++number) {
    log.Write(EntryText(number), LevelOf(number));
    WriteAll(acknowledgements, "+");
  }
}

// What a killed writer left behind.
struct Aftermath {
  std::size_t lost = 0;  // acknowledged pieces missing or not whole
  bool torn = false;     // the piece under way cut short at the end
  bool foreign = false;  // bytes that are no piece of this writer's
};

inline Aftermath Inspect(std::string_view bytes, int format, std::size_t acknowledged) {
  Aftermath found;
  std::size_t whole = 0;
  for (;; ++whole) {
    const std::string piece = Piece(format, whole);
    if (bytes.size() >= piece.size() &&
        log_pattern::Matches(bytes.substr(0, piece.size()), piece)) {
      bytes.remove_prefix(piece.size());
      continue;
    }
    if (log_pattern::IsTornPiece(bytes, piece)) {
      found.torn = !bytes.empty();
    } else {
      found.foreign = true;
    }
    break;
  }
  if (whole < acknowledged) found.lost = acknowledged - whole;
  // Beyond the acknowledged pieces stands at most the one under way.
  const std::size_t begun = whole + (found.torn ? 1 : 0);
  if (begun > acknowledged + 1) found.foreign = true;
  return found;
}

// What the kills so far left, as the figures count it.
struct Tally {
  int kills = 0;
  std::size_t acknowledgedEntries = 0;
  std::size_t lost = 0;
  int halfEntries = 0;
};

// Removes the log `name` and starts a writer of it, which it kills after
// `wait`; then reads the log at `stored`, which may be another way to the
// same file, and counts what it found. Fails when the writer stopped by
// itself, or the log lacks an acknowledged piece or holds foreign bytes.
inline ::testing::AssertionResult KillOnce(const std::string& name, const std::string& stored,
                                           int format, std::chrono::microseconds wait,
                                           Tally& tally) {
  std::filesystem::remove(LogFile(name, format));
  Process writer([&](int out) { WriteUntilKilled(name, format, out); });
  std::this_thread::sleep_for(wait);
  writer.Kill();
  const std::size_t acknowledged = writer.Output().size();
  if (!writer.WasKilled()) {
    return ::testing::AssertionFailure() << "the writer " << writer.HowItEnded() << " after "
                                         << acknowledged << " operations, before it was killed";
  }
  ++tally.kills;

  const std::string bytes = ReadFile(stored);
  const Aftermath found = Inspect(bytes, format, acknowledged);
  tally.acknowledgedEntries += acknowledged > 0 ? acknowledged - 1 : 0;
  tally.lost += found.lost;
  tally.halfEntries += found.torn;
  if (found.lost == 0 && !found.foreign) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "with " << acknowledged << " operations acknowledged, the log holds:\n"
         << bytes;
}

}  // namespace test_support::killed_writer
