// A Windows program that includes <windows.h>, which makes GetMessage a
// macro, before Quillet's header (WINDOWS_H_FIRST) or after it, and reads
// the message of a CQuillet::Exception. Prints the message, and exits with
// 0 when it is the one Quillet gave.
#ifdef WINDOWS_H_FIRST
#include <windows.h>
#endif

#include <iostream>
#include <string>

#include "logwriter/quillet.h"

#ifndef WINDOWS_H_FIRST
#include <windows.h>
#endif

#ifndef GetMessage
#error "<windows.h> defines no GetMessage here, so this program shows nothing"
#endif

int main() {
  CQuillet log("closed", LogFormat::Text);
  log.Close();
  try {
    log.Write("after the close", LogLevel::Normal);
  } catch (const CQuillet::Exception& error) {
    const std::string message = error.GetMessage();
    std::cout << message << '\n';
    return message == "CQuillet Exception : There is currently no Quillet opened" ? 0 : 1;
  }
  std::cout << "no exception\n";
  return 1;
}
