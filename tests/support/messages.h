#pragma once

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <functional>
#include <string>
#include <system_error>

#include "logwriter/quillet.h"

// The messages a user reads from CQuillet::Exception.
namespace test_support {

inline const std::string kPrefix = "CQuillet Exception : ";
inline const std::string kInUse = kPrefix + "There is currently another Quillet in use";
inline const std::string kNotOpened = kPrefix + "There is currently no Quillet opened";

inline std::string CannotOpen(const std::string& fileName) {
  return kPrefix + "Cannot open file \"" + fileName + "\"";
}
inline std::string CannotWrite(const std::string& fileName) {
  return kPrefix + "Cannot write file \"" + fileName + "\"";
}

// How an error of Boost.Filesystem reads in a test's expectations.
inline std::string LibraryError(int code) {
  return "Boost.Filesystem error: " + std::generic_category().message(code);
}

// What a call threw: a CQuillet::Exception's message and the system's
// reason, or an error of Boost.Filesystem as LibraryError reads it, with no
// reason; all empty when it returned.
struct Failure {
  std::string message;
  std::error_code reason;
};

inline Failure FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const CQuillet::Exception& error) {
    return {error.GetMessage(), error.Reason()};
  } catch (const boost::filesystem::filesystem_error& error) {
    return {LibraryError(error.code().value()), {}};
  }
  return {};
}

// The message of what a call threw, or "" when it returned.
inline std::string MessageOf(const std::function<void()>& call) { return FailureOf(call).message; }
// What a call shows its caller: "" when it returns, else the error, of
// either kind.
inline std::string OutcomeOf(const std::function<void()>& call) { return MessageOf(call); }

// Whether the failure says the message, for the reason given.
inline ::testing::AssertionResult Carries(const Failure& failure, const std::string& message,
                                          std::errc reason) {
  if (failure.message == message && failure.reason == reason) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the failure said [" << failure.message << "], for the reason \""
         << failure.reason.message() << "\", where [" << message << "], for \""
         << std::make_error_condition(reason).message() << "\", was expected";
}

// The system's reason that a CQuillet::Exception gives, as these tests print
// it after the message: " (reason: ...)", or nothing when it is empty.
inline std::string ReasonText(std::error_code reason) {
  return reason ? " (reason: " + reason.message() + ")" : "";
}
inline std::string Because(int code) { return ReasonText({code, std::system_category()}); }

// What a call shows its caller, as OutcomeOf, and for a CQuillet::Exception
// the system's reason after its message.
inline std::string OutcomeWithReasonOf(const std::function<void()>& call) {
  const Failure failure = FailureOf(call);
  return failure.message + ReasonText(failure.reason);
}

}  // namespace test_support
