/*
 * Gives tests their surroundings: settings read from the environment, scratch folders, whole-file
 * reads and writes, and outside programs run to their end. The settings are read anew at each
 * call, and a missing one comes back as nullopt or "" for the caller to skip or fail on. Scratch
 * folders share one root, made at the first request and removed at exit. RunCommand feeds a
 * child's input and collects its output in a single poll loop, so neither side can block the
 * other.
 */
#include "support/TestEnv.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/KVX.Sanitizers.h"

namespace zzz::test {

namespace fs = std::filesystem;

bool InCI() {
  // Only the exact value "true" counts; "1" or "TRUE" does not.
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

std::string SourceDir() { return ZZZ_SOURCE_DIR; }

std::optional<DbEndpoint> DatabaseEndpoint() {
  const char* host = std::getenv("ZZZ_DB_HOST");
  const char* port = std::getenv("ZZZ_DB_PORT");
  // Host and port decide together whether there is a server; the other settings fall back to
  // defaults.
  if (!host || !port) return std::nullopt;
  DbEndpoint e;
  e.host = host;
  e.port = std::atoi(port);
  const char* user = std::getenv("ZZZ_DB_USER");
  const char* pw = std::getenv("ZZZ_DB_PASSWORD");
  e.user = user ? user : "root";
  e.password = pw ? pw : "";
  const char* report_user = std::getenv("ZZZ_DB_REPORT_USER");
  const char* report_pw = std::getenv("ZZZ_DB_REPORT_PASSWORD");
  e.report_user = report_user ? report_user : "";
  e.report_password = report_pw ? report_pw : "";
  return e;
}

std::string SatDir() {
  const char* setting = std::getenv("ZZZ_SAT_DIR");
  if (!setting || !*setting) return "";
  std::error_code ec;
  fs::path p(setting);
  // The error_code overloads report a missing or unreadable folder as "" instead of throwing.
  if (fs::is_directory(p / "sitio_internet", ec)) return fs::weakly_canonical(p, ec).string();
  return "";
}

std::string SatDirRequirement() {
  const char* setting = std::getenv("ZZZ_SAT_DIR");
  if (!setting || !*setting) return "the tax authority's folder ZZZ_SAT_DIR (not set)";
  return std::string("the tax authority's folder ZZZ_SAT_DIR=") + setting;
}

namespace {

struct TempRoot {
  std::string path;
  TempRoot() {
    const char* base = std::getenv("ZZZ_TEST_TMP");
    std::string tmpl = std::string(base ? base : "/tmp") + "/zzzt.XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a null
    // character.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path = buf.data();
  }
  ~TempRoot() {
    std::error_code ec;
    // Setting ZZZ_KEEP_TMP, even to nothing, keeps the folders for inspection. The error_code
    // keeps remove_all from throwing out of a destructor.
    if (!path.empty() && !std::getenv("ZZZ_KEEP_TMP")) fs::remove_all(path, ec);
  }
};

}  // namespace

std::string MakeTempDir(const std::string& hint) {
  // Built at the first call and destroyed at program exit, which removes every folder made below
  // it.
  static TempRoot root;
  static std::mutex m;
  static int counter = 0;
  std::lock_guard<std::mutex> lock(m);
  // The counter runs across all hints, giving names such as pki-1 and then mariadb-2, so equal
  // hints do not collide.
  fs::path p = fs::path(root.path) / (hint + "-" + std::to_string(++counter));
  fs::create_directories(p);
  return p.string();
}

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input,
                         bool merge_stderr) {
  CommandResult r;
  int in[2], out[2];
  if (pipe(in) != 0) return r;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return r;
  }
  // posix_spawn, not fork: the tests' peers run threads in this process, and
  // a forked child that allocates before exec can block for ever on a lock
  // one of them held (the sanitizers' allocator makes that likely).
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these actions in the order added: the pipe ends must be copied to 0, 1 and
  // 2 before the originals are closed. Closing in[1] there matters too, as a child holding it
  // would never see the end of its own input.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (merge_stderr)
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    return r;
  }
  close(in[0]);
  // With this end still open here, the read below would never meet the end of the output.
  close(out[1]);
  size_t written = 0;
  // A blocking write could stall on a full pipe while the child stalls on its own unread output.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  bool in_open = true;
  if (input.empty()) { close(in[1]); in_open = false; }
  char buf[65536];
  for (;;) {
    // poll ignores a negative descriptor, so a finished input drops out of the set.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {in_open ? in[1] : -1, POLLOUT, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in_open && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += n;
      // Any error but EAGAIN gives up the rest of the input by counting it as written; the output
      // is still read.
      if (n < 0 && errno != EAGAIN) written = input.size();
      if (written >= input.size()) { close(in[1]); in_open = false; }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(out[0], buf, sizeof buf);
      // 0 means that every holder of the write end has closed it, including any process the child
      // left running.
      if (n <= 0) break;
      r.out.append(buf, n);
    }
  }
  if (in_open) close(in[1]);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool HaveProgram(const std::string& name) {
  // The name travels as $0, so the shell does not parse it as code.
  return RunCommand({"sh", "-c", "command -v \"$0\" >/dev/null", name}).status == 0;
}

// The address sanitizer's quarantine keeps freed memory resident, so a peak
// says nothing of the code there.
std::optional<long> PeakResidentMiB() {
#if ZZZ_ADDRESS_SANITIZER
  return std::nullopt;
#else
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Linux gives ru_maxrss in KiB: 204800 becomes 200.
  return u.ru_maxrss / 1024;
#endif
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zzz::test
