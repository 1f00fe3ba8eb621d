/*
 * Starts and stops the outside servers that tests talk to, and prepares what they need: a port,
 * certificates, a Python with the right module. BackgroundProcess owns one child through pid_,
 * while MariaDbPeer leaves the server to shell functions and remembers it by its data folder. In
 * both, Start first stops what the object ran before, and Stop may be called again without effect.
 * The waiting functions poll with short sleeps, because a started program is not yet a ready one.
 */
#include "support/TestPeers.h"

#include "support/TestEnv.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace zzz::test {

bool BackgroundProcess::Start(const std::vector<std::string>& argv, const std::string& log_file) {
  Stop();
  // posix_spawn, not fork: see RunCommand.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const char* log = log_file.empty() ? "/dev/null" : log_file.c_str();
  // O_APPEND lets several runs share one log without overwriting each other.
  posix_spawn_file_actions_addopen(&actions, 1, log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Copies descriptor 1, so it has to follow the open that puts the log there.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child the leader of a new process group, so a Ctrl-C at the terminal does
  // not reach it directly.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  pid_ = pid;
  return true;
}

void BackgroundProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // 100 checks 50 ms apart give the program about 5 s to end by itself before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // Once reaped, the id may be given to another process, so it is forgotten before anything
      // can signal it again.
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string PythonWithModule(const std::string& module) {
  // The system's own path is tried first; the bare name then goes through PATH.
  for (const char* py : {"/usr/bin/python3", "python3"}) {
    if (RunCommand({py, "-c", "import " + module}).status == 0) return py;
  }
  return "";
}

std::string WaitForFileText(const std::string& path) {
  for (int i = 0; i < 400; ++i) {
    std::error_code ec;
    // On error file_size returns the largest value, not 0, so ec has to be checked as well.
    if (std::filesystem::file_size(path, ec) > 0 && !ec) {
      // A short pause lets a writer that has just begun finish its text.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return ReadFile(path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

int FreeLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system to pick a free port, and getsockname then tells which. It is released
  // on return, so another program may take it; 0 means failure.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool WaitForPort(int port) {
  for (int i = 0; i < 400; ++i) {
    // Each try takes a new socket, since one whose connect failed cannot be relied on for another.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TestTls MakeTestTls(const std::string& dir) {
  TestTls t;
  const std::string ca_key = dir + "/ca.key", ca = dir + "/ca.pem", key = dir + "/server.key",
                    csr = dir + "/server.csr", cert = dir + "/server.pem", ext = dir + "/server.ext";
  // The names a client checks go in through this file at signing, as the request made below
  // carries only a subject.
  WriteFile(ext,
            "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
            "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  auto run = [](const std::vector<std::string>& argv) { return RunCommand(argv).status == 0; };
  // Each step uses files of the one before: the authority, then the server's key and request, then
  // the signature. The first failure stops the chain, and the empty paths returned make ok()
  // false.
  bool ok =
      run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=ZZZ Test CA", "-addext",
           "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
      run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           key, "-out", csr, "-subj", "/CN=localhost"}) &&
      run({"openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
           "-days", "2", "-extfile", ext});
  if (!ok) return t;
  t.ca_cert = ca;
  t.server_cert = cert;
  t.server_key = key;
  return t;
}

std::string PeerScript(const std::string& name) { return SourceDir() + "/tests/support/peers/" + name; }

namespace {

// With bash -c, the first argument after the command becomes $0 and the rest $1 onwards: the setup
// script is $0, the data folder $1 and, at the start, the port $2.
const char kSetupScript[] = "source \"$0\" && ";

std::string SetupScriptPath() { return std::string(ZZZ_SOURCE_DIR) + "/scripts/lib/setup.sh"; }

}  // namespace

bool MariaDbPeer::Start(const std::vector<std::string>& options, std::string& error) {
  Stop();
  // Set before the script runs, so that Stop can clean up after a start that failed halfway.
  datadir_ = MakeTempDir("mariadb") + "/db";
  port_ = FreeLoopbackPort();
  std::vector<std::string> argv = {"bash", "-c", std::string(kSetupScript) + "zzz_start_mariadb \"$@\"",
                                   SetupScriptPath(), datadir_, std::to_string(port_),
                                   // A throwaway server: no log flush at commit (an option given
                                   // after it wins).
                                   "--innodb-flush-log-at-trx-commit=0"};
  argv.insert(argv.end(), options.begin(), options.end());
  CommandResult r = RunCommand(argv, "", true);
  if (r.status != 0) {
    error = r.out;
    Stop();
    return false;
  }
  return true;
}

void MariaDbPeer::Stop() {
  // An empty datadir_ marks a peer that is not started.
  if (datadir_.empty()) return;
  RunCommand({"bash", "-c", std::string(kSetupScript) + "zzz_stop_mariadb \"$1\"", SetupScriptPath(), datadir_});
  datadir_.clear();
  port_ = 0;
}

}  // namespace zzz::test
