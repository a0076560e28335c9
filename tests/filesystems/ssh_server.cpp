#include "ssh_server.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "support/files.h"
#include "support/loopback.h"
#include "tools.h"

namespace filesystems {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::WriteFile;

// sshd refuses to start without the empty folder where it locks away the
// part of itself that talks to the network before the user is known. The
// system's own service makes it when it starts; here, it is made once and
// left, as tests running at once may all need it.
void MakePrivilegeSeparationFolder() {
  const fs::path folder = "/run/sshd";
  if (fs::exists(folder)) return;
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

constexpr int kStartAttempts = 3;

}  // namespace

SshServer::SshServer(const std::string& folder) : folder(folder) {
  const std::string keygen = Tool("ssh-keygen", "openssh-client");
  const std::string sshdPath = Tool("sshd", "openssh-server");
  const passwd* account = getpwuid(geteuid());
  if (account == nullptr) throw std::runtime_error("this user has no name for sshd to let in");
  user = account->pw_name;
  fs::create_directories(folder);
  for (const char* key : {"host_key", "user_key"}) {
    Run({keygen, "-q", "-t", "ed25519", "-N", "", "-f", folder + "/" + key}, folder);
  }
  fs::copy_file(folder + "/user_key.pub", folder + "/authorized_keys");
  MakePrivilegeSeparationFolder();
  Start(sshdPath);
}

// Another test may take the free port before sshd binds it; then sshd ends,
// and another port is tried.
void SshServer::Start(const std::string& sshdPath) {
  using namespace std::chrono_literals;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    port = test_support::FreeLoopbackPort();
    const std::string configuration = folder + "/sshd_config";
    // StrictModes is off as the folder lies under the shared temporary folder.
    WriteFile(configuration,
              "ListenAddress 127.0.0.1\n"
              "Port " +
                  std::to_string(port) +
                  "\n"
                  "HostKey " +
                  folder +
                  "/host_key\n"
                  "AuthorizedKeysFile " +
                  folder +
                  "/authorized_keys\n"
                  "AuthenticationMethods publickey\n"
                  "PermitRootLogin prohibit-password\n"
                  "UsePAM no\n"
                  "StrictModes no\n"
                  "PidFile none\n"
                  "LogLevel ERROR\n"
                  "Subsystem sftp internal-sftp\n");
    sshd = std::make_unique<test_support::Process>(
        std::vector<std::string>{sshdPath, "-D", "-e", "-f", configuration}, folder + "/sshd.out",
        folder + "/sshd.err");
    if (test_support::WaitUntil([&] { return test_support::Listening(port) || !sshd->Running(); },
                                10s) &&
        sshd->Running()) {
      WriteFile(folder + "/known_hosts",
                "[127.0.0.1]:" + std::to_string(port) + " " + ReadFile(folder + "/host_key.pub"));
      return;
    }
    sshd.reset();
  }
  throw std::runtime_error("sshd did not start, saying:\n" + ReadFile(folder + "/sshd.err"));
}

std::string SshServer::Remote(const std::string& path) const { return user + "@127.0.0.1:" + path; }

std::vector<std::string> SshServer::SshfsOptions() const {
  return {"-F", "/dev/null",
          "-o", "port=" + std::to_string(port),
          "-o", "IdentityFile=" + folder + "/user_key",
          "-o", "IdentitiesOnly=yes",
          "-o", "UserKnownHostsFile=" + folder + "/known_hosts",
          "-o", "StrictHostKeyChecking=yes",
          "-o", "BatchMode=yes"};
}

}  // namespace filesystems
