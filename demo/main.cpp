// Drives both layouts through a fixed script: the same entries to an HTML
// and a plain-text log, a pause, a closing entry.
#include <iostream>
#include <string>

#include "console.h"
#include "logwriter/quillet.h"
#include "pause.h"

namespace {

CQuillet* htmlLog = nullptr;
CQuillet* textLog = nullptr;

void WriteToBoth(const std::string& text, int level) {
  htmlLog->Write(text, level);
  textLog->Write(text, level);
}

}  // namespace

int main() {
  IgnoreSignalsOfFailedWrites();
  try {
    htmlLog = new CQuillet("log", LogFormat::Html);
    textLog = new CQuillet("log", LogFormat::Text);

    WriteToBoth("PROGRAM STARTED", LogLevel::Normal);
    WriteToBoth("", LogLevel::Warning);
    WriteToBoth("This is a Warning", LogLevel::Warning);
    WriteToBoth("", LogLevel::Warning);
    WriteToBoth("", LogLevel::Error);
    WriteToBoth("This is an Error", LogLevel::Error);
    WriteToBoth("", LogLevel::Error);

    Pause();

    WriteToBoth("PROGRAM ENDED", LogLevel::Normal);

    delete htmlLog;
    htmlLog = nullptr;
    delete textLog;
    textLog = nullptr;
  } catch (const CQuillet::Exception& error) {
    // Here and below the objects are left undeleted, on purpose: deleting
    // one would finish its log, and an error leaves the logs as they were,
    // every entry so far in them and the HTML page unfinished.
    std::cout << error.GetMessage() << std::endl;
    Pause();
  } catch (...) {
    std::cout << "Unknown Exception Thrown" << std::endl;
    Pause();
  }
  return 0;
}
