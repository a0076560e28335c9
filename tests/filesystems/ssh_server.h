#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace filesystems {

// An sshd of the test's own on a free TCP port of 127.0.0.1, with a host key
// and a user key made for it, letting in that key alone, for the user the
// test runs as; stopped when the object goes. Its folder holds the keys, the
// configuration and what sshd printed.
class SshServer {
 public:
  explicit SshServer(const std::string& folder);
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  // "user@127.0.0.1:PATH", the folder PATH of this machine through the server.
  std::string Remote(const std::string& path) const;
  // The options that take sshfs there with the key made for it, trusting the
  // server's host key alone and reading no configuration of this machine's.
  std::vector<std::string> SshfsOptions() const;

 private:
  void Start(const std::string& sshd);

  std::string folder;
  std::string user;
  int port = 0;
  std::unique_ptr<test_support::Process> sshd;
};

}  // namespace filesystems
