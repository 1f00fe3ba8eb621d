// Real peers that tests start on 127.0.0.1: programs left running in the
// background (an SMTP server, an FTP server, an HTTPS server), a throwaway
// certificate authority for their TLS, and the Python that has the peer's
// module.
#pragma once

#include <string>
#include <vector>

namespace zzz::test {

// A program running beside the test; stopped (SIGTERM, then SIGKILL) and
// reaped when the object goes. Its output goes to `log_file` ("" discards).
class BackgroundProcess {
 public:
  BackgroundProcess() = default;
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  ~BackgroundProcess() { Stop(); }

  // False when it could not be started.
  bool Start(const std::vector<std::string>& argv, const std::string& log_file = "");
  void Stop();
  bool Running() const { return pid_ > 0; }

 private:
  int pid_ = -1;
};

// The first Python 3 that can import `module` ("" when none can): the
// Debian packages install into the system's python3, which a user's PATH may
// hide behind another one.
std::string PythonWithModule(const std::string& module);

// Waits, checking every 50 ms and up to about 20 s, until `path` exists and is
// not empty; its text then, "" when it never came.
std::string WaitForFileText(const std::string& path);

// A port on 127.0.0.1 that was free a moment ago, for peers that cannot
// report the port they bound themselves.
int FreeLoopbackPort();
// Waits up to about 20 s until something accepts connections on the port.
bool WaitForPort(int port);

// A certificate authority made for one test run, and a server certificate it
// signed for "localhost" and 127.0.0.1 (PEM files in `dir`).
struct TestTls {
  std::string ca_cert;
  std::string server_cert;
  std::string server_key;
  bool ok() const { return !ca_cert.empty(); }
};
TestTls MakeTestTls(const std::string& dir);

// A MariaDB server of a test program's own on 127.0.0.1, started as
// scripts/test starts its server (scripts/lib/setup.sh, the account
// ZZZ_DB_USER with ZZZ_DB_PASSWORD) with further mariadbd `options`;
// stopped when the object goes. Starting one takes seconds: a suite starts
// it once.
class MariaDbPeer {
 public:
  MariaDbPeer() = default;
  MariaDbPeer(const MariaDbPeer&) = delete;
  MariaDbPeer& operator=(const MariaDbPeer&) = delete;
  ~MariaDbPeer() { Stop(); }

  // False, with the script's output in `error`, when it did not start.
  bool Start(const std::vector<std::string>& options, std::string& error);
  void Stop();
  int port() const { return port_; }

 private:
  std::string datadir_;
  int port_ = 0;
};

// Where the peer scripts of tests/support/peers are.
std::string PeerScript(const std::string& name);

}  // namespace zzz::test
