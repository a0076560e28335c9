// Writes NAME.html with the entries given as pairs of level code and text,
// so the browser test decides what a log holds.
#include <cstdlib>
#include <iostream>
#include <string>

#include "logwriter/quillet.h"

int main(int argc, char* argv[]) {
  if (argc < 2 || argc % 2 != 0) {
    std::cerr << "usage: quillet-write-log NAME [LEVEL TEXT]...\n";
    return 2;
  }
  try {
    CQuillet log(argv[1], LogFormat::Html);
    for (int next = 2; next < argc; next += 2) log.Write(argv[next + 1], std::atoi(argv[next]));
    log.Close();
  } catch (const CQuillet::Exception& error) {
    std::cerr << error.GetMessage() << '\n';
    return 1;
  }
  return 0;
}
