// One of several processes writing one log: starts the log, says so, waits
// for the word to go, then writes its numbered entries, "writer W entry N"
// at the levels normal, warning and error in turn.
// usage: quillet-log-writer NAME WRITER ENTRIES READY GO [SYNC_FROM START
//        [ROTATE_AT_BYTES]]
// READY is a semaphore it releases once its log is started, GO an event it
// waits for; both are named objects the caller made. SYNC_FROM and START
// are the codes of the log's options, the plain start's when left out, and
// ROTATE_AT_BYTES its size of rotation, none when left out.
#include <iostream>
#include <string>

#include "api_windows.h"
#include "logwriter/quillet.h"

int main(int argc, char** argv) {
  if (argc != 6 && argc != 8 && argc != 9) {
    std::cerr << "usage: quillet-log-writer NAME WRITER ENTRIES READY GO [SYNC_FROM START "
                 "[ROTATE_AT_BYTES]]\n";
    return 2;
  }
  CQuillet::Options options;
  if (argc >= 8) {
    options.syncFrom = std::stoi(argv[6]);
    options.start = std::stoi(argv[7]);
  }
  if (argc == 9) options.rotateAtBytes = std::stoull(argv[8]);
  const std::string writer = argv[2];
  const unsigned long entries = std::stoul(argv[3]);
  const HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, argv[4]);
  const HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, argv[5]);
  if (ready == nullptr || go == nullptr) {
    std::cerr << "the caller's semaphore or event is missing\n";
    return 2;
  }
  try {
    CQuillet log(argv[1], LogFormat::Text, options);
    ReleaseSemaphore(ready, 1, nullptr);
    WaitForSingleObject(go, INFINITE);
    for (unsigned long number = 0; number < entries; ++number) {
      log.Write("writer " + writer + " entry " + std::to_string(number),
                static_cast<int>(number % 3));
    }
  } catch (const CQuillet::Exception& error) {
    std::cerr << error.GetMessage() << '\n';
    return 1;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}
