#pragma once

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

// The user nobody, whom a test run as root becomes in a child process to
// meet the permission bits that root passes by.
namespace test_support {

// Leaves root for good: no supplementary group, and no saved id that could
// take root back. False when nobody is unknown or the system refused.
inline bool BecomeNobody() {
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr && setgroups(0, nullptr) == 0 &&
         setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) == 0 &&
         setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) == 0;
}

}  // namespace test_support
