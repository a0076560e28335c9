// A neighbour who may write the log's folder plants something at the log's
// name in the moment of Open, between the removal of the old log and the
// making of the new one: a hard link to a file of the neighbour's choice.
// Nothing planted is ever opened: it is removed in its turn, and a name
// taken again after each of Open's removals makes Open give up. The moment
// is made certain: this program's calls of DeleteFileW, Boost.Filesystem's
// removal among them, go to one of its own that, while armed, plants right
// after the removal.
#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>
#include <string>

#include "api_windows.h"
#include "logwriter/quillet.h"
#include "replaced_import.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/messages.h"

namespace {

using namespace test_support;

using DeleteFileCall = BOOL(WINAPI*)(LPCWSTR);
DeleteFileCall realDeleteFile = nullptr;

// While armed, each removal of plantAt is followed by a hard link from
// plantAt to linkTo; with plantOnce, the first removal alone. plantings
// counts the links made.
std::wstring plantAt;
std::string linkTo;
bool plantOnce = true;
bool armed = false;
int plantings = 0;

BOOL WINAPI DeleteFileAndPlant(LPCWSTR name) {
  const BOOL deleted = realDeleteFile(name);
  if (deleted && armed && plantAt == name) {
    armed = !plantOnce;
    plantings += CreateHardLinkW(name, boost::filesystem::path(linkTo).c_str(), nullptr) ? 1 : 0;
  }
  return deleted;
}

const std::string kVictim = "the victim's own bytes\r\n";

std::string Returns(const std::string&) { return ""; }

struct PlantedCase {
  const char* what;
  bool everyTime;  // planted after every removal, not only the first
  std::string (*outcome)(const std::string& log);
  bool logStarted;  // the log holds its header alone
};

TEST(WindowsPlantedAtTheName, WhatAppearsInOpensMomentIsNeverOpened) {
  const PlantedCase cases[] = {
      {"a hard link to the victim", false, Returns, true},
      {"a hard link to the victim, again after every removal", true, CannotOpen, false},
  };
  const ReplacedImport deleteFile("KERNEL32.dll", "DeleteFileW",
                                  reinterpret_cast<void*>(&DeleteFileAndPlant));
  realDeleteFile = reinterpret_cast<DeleteFileCall>(deleteFile.Real());
  for (const PlantedCase& c : cases) {
    const TempDir dir;
    const std::string name = dir / "log";
    const std::string log = name + ".log";
    linkTo = dir / "victim";
    WriteFile(linkTo, kVictim);
    WriteFile(log, "the old log\r\n");
    plantAt = boost::filesystem::path(log).wstring();
    plantOnce = !c.everyTime;
    plantings = 0;
    armed = true;
    const std::string outcome = OutcomeOf([&] { CQuillet quillet(name, LogFormat::Text); });
    armed = false;

    ASSERT_GE(plantings, 1) << c.what << ": the neighbour's link could not be made";
    EXPECT_EQ(outcome, c.outcome(log)) << c.what;
    EXPECT_EQ(ReadFile(linkTo), kVictim) << c.what << ": the log was written into the victim";
    if (c.logStarted) {
      EXPECT_EQ(MaskTimes(ReadFile(log)), OnDisk(kTextHeader)) << c.what;
    }
  }
}

}  // namespace
