#include "logwriter/quillet.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/messages.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// An open log is finished by its object's destructor, so two copies would both try to end the same
// file.
static_assert(!std::is_copy_constructible_v<CQuillet> && !std::is_copy_assignable_v<CQuillet>);
static_assert(std::is_nothrow_destructible_v<CQuillet>);
// The moves promise this although assigning onto an open object first finishes that object's log:
// a failure there cannot reach the caller as an exception.
static_assert(std::is_nothrow_move_constructible_v<CQuillet> &&
              std::is_nothrow_move_assignable_v<CQuillet>);

class QuilletFile : public ::testing::Test {
 protected:
  TempDir dir;
  // The name without an extension, as the class takes it; the tests add .html or .log to reach the
  // file. It is built from dir, which therefore has to be declared before it.
  const std::string log = dir / "log";
};

// The entry as it reads after MaskTimes, with the placeholder where the time was.
std::string HtmlEntry(int level, const std::string& text) {
  return EntryBytes(LogFormat::Html, level, "hh:mm:ss", text);
}

TEST(QuilletException, MessageIsPrefixAndDetail) {
  EXPECT_EQ(CQuillet::Exception("detail").GetMessage(), "CQuillet Exception : detail");
  EXPECT_EQ(CQuillet::Exception("").GetMessage(), "CQuillet Exception : ");
}

// Most programs catch std::exception alone; each of the log's errors reaches
// them with its message, which lasts as long as the exception, past the
// call and the object that threw it.
TEST_F(QuilletFile, AProgramCatchingStdExceptionAloneReadsEachOfTheLogsErrors) {
  const struct {
    const char* what;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"an Open of an open object",
       [&] {
         CQuillet quillet(log, LogFormat::Text);
         quillet.Open(log, LogFormat::Html);
       },
       kInUse},
      {"a Write after Close",
       [&] {
         CQuillet quillet(log, LogFormat::Text);
         quillet.Close();
         quillet.Write("lost", LogLevel::Error);
       },
       kNotOpened},
      {"an option that is no code", [&] { const CQuillet quillet(log, LogFormat::Text, {5}); },
       kPrefix + "The option syncFrom cannot be 5"},
      {"a start in a missing folder",
       [&] { const CQuillet quillet(dir / "nodir/log", LogFormat::Html); },
       CannotOpen(dir / "nodir/log.html")},
  };
  for (const auto& c : cases) {
    std::exception_ptr thrown;
    try {
      c.call();
    } catch (const std::exception&) {
      thrown = std::current_exception();
    }
    ASSERT_TRUE(thrown) << c.what << " threw no std::exception";
    try {
      std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(error.what()), c.message) << c.what;
    }
  }
}

TEST_F(QuilletFile, ConstructionCreatesTheFileNamedByFormatCode) {
  for (const int format : kFormatCodes) {
    const TempDir here;
    const CQuillet quillet(here / "log", format);
    EXPECT_EQ(MaskTimes(ReadFile(here / "log" + Extension(format))),
              OnDisk(format == 1 ? kHtmlHeader : kTextHeader))
        << "format " << format;
    EXPECT_EQ(std::distance(fs::directory_iterator(here.Path()), fs::directory_iterator()), 1)
        << "format " << format << " made more than one file";
  }
}

TEST_F(QuilletFile, NameIsUsedAsGiven) {
  const CQuillet quillet(dir / "a.html", LogFormat::Html);
  // An extension already in the name is not recognised: a.html becomes a.html.html.
  EXPECT_TRUE(fs::exists(dir / "a.html.html"));
}

TEST_F(QuilletFile, WholeLogOfEachLayout) {
  {
    CQuillet html(log, LogFormat::Html);
    html.Write("first", LogLevel::Normal);
    html.Write("second", LogLevel::Error);
    html.Close();
  }
  EXPECT_EQ(MaskTimes(ReadFile(log + ".html")),
            OnDisk(kHtmlHeader + kHtmlIndent + kBlack + "hh:mm:ss -------> first" + kHtmlEntryEnd +
                   kHtmlIndent + kRed + "hh:mm:ss |ERROR|> second" + kHtmlEntryEnd + kHtmlTrailer));

  CQuillet text(log, LogFormat::Text);
  text.Write("first", LogLevel::Warning);
  // Read while the log is open, to show that the entry is in the file before Close and that Close
  // adds nothing to it.
  const std::string beforeClose = ReadFile(log + ".log");
  text.Close();
  EXPECT_EQ(ReadFile(log + ".log"), beforeClose) << "Close added bytes to a plain-text log";
  EXPECT_EQ(MaskTimes(beforeClose), OnDisk(kTextHeader + "hh:mm:ss WARNING: first\n"));
}

TEST_F(QuilletFile, DestructionFinishesAnOpenLog) {
  { const CQuillet html(log, LogFormat::Html); }
  EXPECT_EQ(MaskTimes(ReadFile(log + ".html")), OnDisk(kHtmlHeader + kHtmlTrailer));
}

TEST_F(QuilletFile, DestructionDropsAFailingClose) {
  const TempDir gone;
  // Capturing has to begin before the inner block ends, because the destructor runs there. By then
  // the folder is gone, so the trailer cannot be written, and the failure must neither throw nor
  // print.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    const CQuillet html(gone / "log", LogFormat::Html);
    fs::remove_all(gone.Path());
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(QuilletFile, AnOlderFileIsReplaced) {
  WriteFile(log + ".log", "old content\n");
  const CQuillet quillet(log, LogFormat::Text);
  EXPECT_EQ(MaskTimes(ReadFile(log + ".log")), OnDisk(kTextHeader));
}

TEST_F(QuilletFile, AnEmptyDirectoryOfTheNameIsReplaced) {
  // A start removes what stands at its name, and an empty directory can be removed like a file.
  fs::create_directory(log + ".log");
  const CQuillet quillet(log, LogFormat::Text);
  EXPECT_EQ(MaskTimes(ReadFile(log + ".log")), OnDisk(kTextHeader));
}

TEST_F(QuilletFile, AFileThatCannotBeRemovedIsTheLibrarysError) {
  fs::create_directory(log + ".html");
  // The file inside is what makes the removal fail, since a directory with contents is not
  // removed. The error arrives as Boost's own exception and not as a CQuillet::Exception, so a
  // caller that catches only the latter misses it.
  WriteFile(log + ".html/inside", "x");
  EXPECT_THROW(CQuillet(log, LogFormat::Html), boost::filesystem::filesystem_error);
  EXPECT_EQ(ReadFile(log + ".html/inside"), "x");
}

TEST_F(QuilletFile, OpenOnAnOpenLogIsRefusedAndChangesNothing) {
  CQuillet quillet(log, LogFormat::Html);
  quillet.Write("kept", LogLevel::Warning);
  const std::string before = ReadFile(log + ".html");

  EXPECT_EQ(MessageOf([&] { quillet.Open(log, LogFormat::Html); }), kInUse);
  // Another name and format do not help: the open log is noticed before the new name is touched,
  // so other.log is not made.
  EXPECT_EQ(MessageOf([&] { quillet.Open(dir / "other", LogFormat::Text); }), kInUse);
  EXPECT_EQ(ReadFile(log + ".html"), before);
  EXPECT_FALSE(fs::exists(dir / "other.log"));

  quillet.Write("after", LogLevel::Normal);
  // One entry more and nothing else: the refused Open on the same name neither emptied the file
  // nor added a second header.
  EXPECT_EQ(
      MaskTimes(ReadFile(log + ".html")),
      MaskTimes(before) + OnDisk(kHtmlIndent + kBlack + "hh:mm:ss -------> after" + kHtmlEntryEnd));
}

TEST_F(QuilletFile, WriteAndCloseNeedAnOpenLog) {
  CQuillet quillet(log, LogFormat::Text);
  quillet.Close();
  EXPECT_EQ(MessageOf([&] { quillet.Write("x", LogLevel::Normal); }), kNotOpened);
  EXPECT_EQ(MessageOf([&] { quillet.Close(); }), kNotOpened);
  EXPECT_EQ(MaskTimes(ReadFile(log + ".log")), OnDisk(kTextHeader));
}

TEST_F(QuilletFile, AFileDeletedBetweenWritesIsCreatedAgain) {
  CQuillet quillet(log, LogFormat::Text);
  quillet.Write("first", LogLevel::Normal);
  fs::remove(log + ".log");
  quillet.Write("second", LogLevel::Error);
  // The new file starts with the entry. The header belongs to the start of a log and is not
  // written again.
  EXPECT_EQ(MaskTimes(ReadFile(log + ".log")), OnDisk("hh:mm:ss |ERROR|> second\n"));
}

TEST_F(QuilletFile, CloseOfADeletedPlainTextLogLeavesItEmpty) {
  CQuillet quillet(log, LogFormat::Text);
  fs::remove(log + ".log");
  // Close opens the file even when the trailer is empty, and that alone creates it again.
  quillet.Close();
  EXPECT_TRUE(fs::exists(log + ".log"));
  EXPECT_EQ(ReadFile(log + ".log"), "");
}

TEST_F(QuilletFile, CloseThenOpenWithTheOtherFormat) {
  CQuillet quillet(log, LogFormat::Html);
  quillet.Close();
  quillet.Open(log, LogFormat::Text);
  quillet.Write("text", LogLevel::Normal);
  quillet.Close();
  // The two formats give different files, so the second log leaves the finished page alone.
  EXPECT_EQ(MaskTimes(ReadFile(log + ".html")), OnDisk(kHtmlHeader + kHtmlTrailer));
  EXPECT_EQ(MaskTimes(ReadFile(log + ".log")), OnDisk(kTextHeader + "hh:mm:ss -------> text\n"));
}

TEST_F(QuilletFile, AMissingDirectoryCannotBeOpened) {
  const std::string name = dir / "nodir/log";
  EXPECT_EQ(MessageOf([&] { CQuillet(name, LogFormat::Html); }), CannotOpen(name + ".html"));
  EXPECT_EQ(MessageOf([&] { CQuillet(name, LogFormat::Text); }), CannotOpen(name + ".log"));
}

TEST_F(QuilletFile, ARefusedOpenLeavesTheLogOpenOnTheSameFile) {
  const std::string name = dir / "nodir/log";
  CQuillet quillet(log, LogFormat::Text);
  quillet.Close();

  EXPECT_EQ(MessageOf([&] { quillet.Open(name, LogFormat::Html); }), CannotOpen(name + ".html"));
  // The failed Open has already taken the new name, so Write and Close try that file and not the
  // earlier one. The object counts as open, and a further Open is refused until a Close succeeds.
  EXPECT_EQ(MessageOf([&] { quillet.Write("x", 0); }), CannotOpen(name + ".html"));
  EXPECT_EQ(MessageOf([&] { quillet.Close(); }), CannotOpen(name + ".html"));
  EXPECT_EQ(MessageOf([&] { quillet.Open(log, LogFormat::Text); }), kInUse);

  // Once the directory exists, the same object reaches the same file.
  fs::create_directory(dir / "nodir");
  quillet.Write("found", LogLevel::Warning);
  quillet.Close();
  // The page lacks its header, because the Open that should have written it failed and later calls
  // do not make up for it.
  EXPECT_EQ(MaskTimes(ReadFile(name + ".html")),
            OnDisk(kHtmlIndent + kBlue + "hh:mm:ss WARNING: found" + kHtmlEntryEnd + kHtmlTrailer));
}

// A program that holds the object can ask it whether a log is open and
// which file it is, after every call, those that failed included.
TEST_F(QuilletFile, IsOpenAndFileNameFollowTheLogThroughTheObjectsLife) {
  const std::string unreachable = dir / "nodir/log";
  // The steps share one object and each starts from the state the one before left, so their order
  // matters: the refused options, for example, meet a closed object only because a Close went
  // before.
  const struct {
    const char* what;
    std::function<void(CQuillet&)> call;
    std::string message;
    // This also gives the expected IsOpen: a name stands exactly where a log must be open, even
    // one whose file could not be reached.
    std::string fileName;  // empty where no log is open
  } steps[] = {
      {"an Open refused while a log is open",
       [&](CQuillet& quillet) { quillet.Open(dir / "other", LogFormat::Text); }, kInUse,
       log + ".html"},
      {"a Close", [](CQuillet& quillet) { quillet.Close(); }, "", ""},
      {"an Open refused for its options",
       [&](CQuillet& quillet) {
         // The options are checked before the name is taken, so this failure leaves the object
         // closed, unlike the missing folder in the next step.
         quillet.Open(log, LogFormat::Html, {5, LogStart::Replace});
       },
       kPrefix + "The option syncFrom cannot be 5", ""},
      {"an Open in a missing folder",
       [&](CQuillet& quillet) { quillet.Open(unreachable, LogFormat::Text); },
       CannotOpen(unreachable + ".log"), unreachable + ".log"},
      {"a Write while the folder is missing",
       [](CQuillet& quillet) { quillet.Write("lost", LogLevel::Error); },
       CannotOpen(unreachable + ".log"), unreachable + ".log"},
      {"a Close once the folder is made",
       [&](CQuillet& quillet) {
         // The folder is made inside the step, so that the same Close that would have failed
         // before can now reach the file and end the log.
         fs::create_directory(dir / "nodir");
         quillet.Close();
       },
       "", ""},
  };
  CQuillet quillet(log, LogFormat::Html);
  EXPECT_TRUE(quillet.IsOpen()) << "after construction";
  EXPECT_EQ(quillet.FileName(), log + ".html") << "after construction";
  for (const auto& step : steps) {
    EXPECT_EQ(MessageOf([&] { step.call(quillet); }), step.message) << step.what;
    EXPECT_EQ(quillet.IsOpen(), !step.fileName.empty()) << "after " << step.what;
    EXPECT_EQ(quillet.FileName(), step.fileName) << "after " << step.what;
  }
}

TEST_F(QuilletFile, AMovedLogGoesOnInTheNewObjectAndTheOldOneIsClosed) {
  // The optional lets the moved-from object be destroyed in the middle of the test, while the log
  // goes on in the other one. in_place builds it where it stands, without a move.
  std::optional<CQuillet> from(std::in_place, log, LogFormat::Html);
  from->Write("before the move", LogLevel::Normal);
  CQuillet to(std::move(*from));

  EXPECT_FALSE(from->IsOpen());
  EXPECT_EQ(from->FileName(), "");
  EXPECT_EQ(MessageOf([&] { from->Write("lost", LogLevel::Error); }), kNotOpened);
  EXPECT_EQ(MessageOf([&] { from->Close(); }), kNotOpened);
  // Destroying the old object must add no trailer, as the comparison below shows.
  from.reset();
  const std::string written = kHtmlHeader + HtmlEntry(LogLevel::Normal, "before the move");
  EXPECT_EQ(MaskTimes(ReadFile(log + ".html")), OnDisk(written))
      << "the moved-from object wrote to the log";

  EXPECT_EQ(to.FileName(), log + ".html");
  to.Write("after the move", LogLevel::Warning);
  to.Close();
  EXPECT_EQ(MaskTimes(ReadFile(log + ".html")),
            OnDisk(written + HtmlEntry(LogLevel::Warning, "after the move") + kHtmlTrailer));
}

TEST_F(QuilletFile, AMoveOntoAnOpenObjectFinishesItsLogFirst) {
  CQuillet target(dir / "target", LogFormat::Html);
  target.Write("the target's", LogLevel::Normal);
  CQuillet source(dir / "source", LogFormat::Text);

  // Two things happen here in order: the target's own page gets its trailer, then the target takes
  // over the source's name and format. The other way round the trailer would have no file to go
  // to.
  target = std::move(source);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "target.html")),
            OnDisk(kHtmlHeader + HtmlEntry(LogLevel::Normal, "the target's") + kHtmlTrailer))
      << "the target's own log was not finished";
  EXPECT_EQ(target.FileName(), dir / "source.log");
  target.Write("moved", LogLevel::Error);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "source.log")),
            OnDisk(kTextHeader + "hh:mm:ss |ERROR|> moved\n"));

  // The source is closed, so it may start another log, and a closed object
  // moved onto it leaves it closed, its log finished.
  // NOLINTNEXTLINE(bugprone-use-after-move): what a moved-from object can do is tested
  source.Open(dir / "again", LogFormat::Html);
  CQuillet closed(dir / "closed", LogFormat::Text);
  closed.Close();
  // Here the right side has no log to hand over, and the left side still finishes its own.
  source = std::move(closed);
  EXPECT_FALSE(source.IsOpen());
  EXPECT_EQ(MaskTimes(ReadFile(dir / "again.html")), OnDisk(kHtmlHeader + kHtmlTrailer));
}

// The usual way to start a log again: the new page is the one the file
// holds, and the old object's trailer must not end it.
TEST_F(QuilletFile, AFreshLogOfTheSameNameMovedOntoAnOpenOneGoesOnUnfinished) {
  CQuillet quillet(log, LogFormat::Html);
  quillet.Write("the first run's", LogLevel::Normal);
  // The right side is built first and replaces the file with a new header while the old object is
  // still open on it. The assignment then has to drop the old log without a trailer, because both
  // have the same file. The temporary is destroyed at the end of the statement and must write
  // nothing either.
  quillet = CQuillet(log, LogFormat::Html);
  EXPECT_EQ(MaskTimes(ReadFile(log + ".html")), OnDisk(kHtmlHeader))
      << "the new page was finished, or the first run's entry kept";
  quillet.Write("the second run's", LogLevel::Warning);
  quillet.Close();
  EXPECT_EQ(MaskTimes(ReadFile(log + ".html")),
            OnDisk(kHtmlHeader + HtmlEntry(LogLevel::Warning, "the second run's") + kHtmlTrailer));
}

TEST_F(QuilletFile, AMoveOntoItselfChangesNothing) {
  CQuillet quillet(log, LogFormat::Html);
  // The reference keeps compilers that warn about a plain self-move quiet.
  CQuillet& same = quillet;
  // An assignment that finished the left side first would end the log here and lose its name.
  quillet = std::move(same);
  EXPECT_EQ(quillet.FileName(), log + ".html");
  EXPECT_EQ(MaskTimes(ReadFile(log + ".html")), OnDisk(kHtmlHeader)) << "the log was finished";
  quillet.Write("still open", LogLevel::Normal);
  EXPECT_EQ(MaskTimes(ReadFile(log + ".html")),
            OnDisk(kHtmlHeader + HtmlEntry(LogLevel::Normal, "still open")));
}

// The system's reason comes with a failure to reach the file; an error of
// the object's state has none. The messages stay as they were.
TEST_F(QuilletFile, AFailureToReachTheFileCarriesTheSystemsReasonAndAStateErrorNone) {
  const std::string unreachable = dir / "nodir/log";
  CQuillet quillet(log, LogFormat::Text);
  // Taken while the log is open; the next three need it closed, so the Close has to stand between
  // them.
  const Failure inUse = FailureOf([&] { quillet.Open(log, LogFormat::Text); });
  quillet.Close();
  const Failure writeClosed = FailureOf([&] { quillet.Write("x", LogLevel::Normal); });
  const Failure closeClosed = FailureOf([&] { quillet.Close(); });
  const Failure missing = FailureOf([&] { quillet.Open(unreachable, LogFormat::Html); });

  EXPECT_EQ(inUse.message, kInUse);
  // A reason that holds no error converts to false, and its text is printed only if the check
  // fails.
  EXPECT_FALSE(inUse.reason) << inUse.reason.message();
  for (const Failure& notOpened : {writeClosed, closeClosed}) {
    EXPECT_EQ(notOpened.message, kNotOpened);
    EXPECT_FALSE(notOpened.reason) << notOpened.reason.message();
  }
  // std::errc names the condition portably, so the test need not know the number each system uses
  // for a missing folder.
  EXPECT_TRUE(
      Carries(missing, CannotOpen(unreachable + ".html"), std::errc::no_such_file_or_directory));
}

}  // namespace
