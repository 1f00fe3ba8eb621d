/*
 * Reads, writes, moves and removes files through POSIX calls, and hands out folders that one
 * account alone can open. The reading, writing, moving and removing functions ask CheckFault
 * before they open or change a file, and pass a failed call's errno to Fail, which throws it with
 * the file's name. PrivateWorkFolder and PrivateFolderBeside share TempRoot and one naming
 * pattern, a fixed word and the account number: a process number after it marks a folder
 * RemoveLeftovers may delete, other text a lasting one. The folder name PrivateWorkFolder keeps is
 * the one state held between calls.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/FaultPoints.h"

namespace platform {

namespace {

struct FileCloser {
  // The result of fclose is dropped here, which suits reading; WriteWholeFile closes by hand
  // because its last bytes may fail only then.
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

[[noreturn]] void Fail(int error, const char* what, const std::string& file_name) {
  // A zero errno would produce an error that reads as success, so it becomes EIO.
  throw std::system_error(error ? error : EIO, std::generic_category(), std::string(what) + " \"" + file_name + "\"");
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& file_name) {
  struct stat st {};
  // Asked before the fault point, so a missing file answers nullopt even while that fault is set.
  // Other stat failures go on to fopen, which reports them as FileOpenError.
  if (::stat(file_name.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return std::nullopt;
  if (CheckFault(FaultPoint::ReadFile)) Fail(EIO, "Cannot read file", file_name);
  // "e": the descriptor is closed on exec, so a program started meanwhile by
  // another thread never inherits it.
  File f(std::fopen(file_name.c_str(), "rbe"));
  if (!f) {
    const int error = errno ? errno : EIO;
    throw FileOpenError(error, std::generic_category(), "Cannot open file \"" + file_name + "\"");
  }
  std::string out;
  char buf[65536];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, f.get());
    out.append(buf, n);
    // A short count means the end or an error, and ferror below tells which. A file of exactly
    // 65536 bytes takes a second pass that reads 0.
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) Fail(errno, "Cannot read file", file_name);
  return out;
}

void WriteWholeFile(const std::string& file_name, std::string_view bytes) {
  if (CheckFault(FaultPoint::WriteFile)) Fail(EIO, "Cannot write file", file_name);
  // O_TRUNC empties an existing file at once, so the fault check has to come first to leave the
  // old bytes alone. The mode applies only to a file this call creates.
  const int fd = ::open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) Fail(errno, "Cannot create file", file_name);
  File f(::fdopen(fd, "wb"));
  if (!f) {
    const int error = errno;
    ::close(fd);
    Fail(error, "Cannot create file", file_name);
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    Fail(errno, "Cannot write file", file_name);
  // Buffered bytes may reach the file only in fclose, so a full disk can show up here first. The
  // release keeps File from closing it a second time.
  if (std::fclose(f.release()) != 0) Fail(errno, "Cannot write file", file_name);
}

void ReplaceWholeFile(const std::string& file_name, std::string_view bytes) {
  // In the same folder, hence normally on the same file system, which rename needs.
  const std::string part = file_name + ".part";
  if (CheckFault(FaultPoint::WriteFile)) Fail(EIO, "Cannot write file", part);
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) Fail(errno, "Cannot create file", part);
  // A ".part" an earlier attempt left keeps its mode through open.
  bool ok = ::fchmod(fd, kPrivateFileMode) == 0;
  const char* p = bytes.data();
  size_t count = bytes.size();
  while (ok && count > 0) {
    // A write may take fewer bytes than asked: if 4 of 10 are taken, p moves on by 4 and the next
    // pass offers 6.
    const ssize_t n = ::write(fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  // Flushed before the rename; otherwise a crash could leave the final name on data that never
  // reached the disk.
  if (ok) ok = ::fsync(fd) == 0;
  // Saved now because close and unlink may change errno; it is used only when a step above failed.
  const int error = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(part.c_str());
    Fail(error, "Cannot write file", part);
  }
  if (::rename(part.c_str(), file_name.c_str()) != 0) Fail(errno, "Cannot write file", file_name);
}

namespace {

// renameat2 with RENAME_NOREPLACE: 0, or -1 with errno.
int RenameNoReplace(const std::string& from, const std::string& to) {
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}

// A copy of `from` into the new file `to` (O_EXCL), flushed.
void CopyToNewFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) Fail(errno, "Cannot open file", from);
  // O_EXCL makes an existing name an error, so the unlink after a failed copy removes only a file
  // this call made.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    Fail(error, "Cannot create file", to);
  }
  char buf[65536];
  bool ok = true;
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) ok = false, error = errno;
      break;
    }
    // Repeats until the whole block is out, since each write may take only part of it; `done`
    // counts what has been taken.
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        ok = false, error = errno;
      else
        done += w;
    }
    if (!ok) break;
  }
  if (ok && ::fsync(out) != 0) ok = false, error = errno;
  ::close(in);
  ::close(out);
  if (!ok) {
    ::unlink(to.c_str());
    Fail(error, "Cannot write file", to);
  }
}

}  // namespace

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (CheckFault(FaultPoint::WriteFile)) Fail(EIO, "Cannot write file", to);
  if (RenameNoReplace(from, to) == 0) return true;
  int error = errno;
  if (error == EEXIST) return false;
  // The file system or the kernel does not know the flag; other errors skip the hard link.
  if (error == EINVAL || error == ENOSYS) {
    // A file system without the flag: a hard link is refused just the same
    // when the target exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    // The link's own error now decides: EXDEV still leads to the copy below, anything else but
    // EEXIST is raised.
    error = errno;
    if (error == EEXIST) return false;
  }
  if (error != EXDEV) Fail(error, "Cannot move file", from);
  const std::filesystem::path target(to);
  // For `to` = "/a/b.txt" in process 77 this gives "/a/.b.txt.part-77", in the target's folder so
  // that the link below stays on one file system.
  const std::string hidden =
      (target.parent_path() / ("." + target.filename().string() + ".part-" + std::to_string(::getpid()))).string();
  CopyToNewFile(from, hidden);
  // link fails when `to` exists, where a plain rename would replace it. `from` goes last, so an
  // interruption before that leaves an extra name, not a lost file.
  if (::link(hidden.c_str(), to.c_str()) != 0) {
    error = errno;
    ::unlink(hidden.c_str());
    if (error == EEXIST) return false;
    Fail(error, "Cannot move file", to);
  }
  ::unlink(hidden.c_str());
  ::unlink(from.c_str());
  return true;
}

namespace {

long long ChangedNs(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

TFileInfo FileInfo(const std::string& path) {
  TFileInfo info;
  struct stat st {};
  // Any failure, a denied folder as much as an absent file, leaves the defaults and so answers
  // Missing.
  if (::lstat(path.c_str(), &st) != 0) return info;
  info.kind = S_ISREG(st.st_mode)   ? TFileKind::Regular
              : S_ISDIR(st.st_mode) ? TFileKind::Folder
              : S_ISLNK(st.st_mode) ? TFileKind::Link
                                    : TFileKind::Other;
  info.size = static_cast<long long>(st.st_size);
  info.changed_ns = ChangedNs(st);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Negative when the file's time lies ahead of the clock.
  info.age_ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec - info.changed_ns;
  return info;
}

TRegularFile ReadRegularFile(const std::string& path, long long max_bytes) {
  if (CheckFault(FaultPoint::ReadFile)) Fail(EIO, "Cannot read file", path);
  // O_NONBLOCK: a FIFO put in the file's place never holds the reader; it
  // is refused below like any other file that is not a regular one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Fail(errno, "Cannot open file", path);
  // Closes the descriptor on each way out, including the throws below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Asks the open descriptor, not the path, so the checks hold for the very file that is read even
  // if the path is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail(errno, "Cannot read file", path);
  if (!S_ISREG(st.st_mode)) Fail(EINVAL, "Not a regular file", path);
  if (static_cast<long long>(st.st_size) > max_bytes) Fail(EFBIG, "File too large", path);
  TRegularFile file;
  file.size = static_cast<long long>(st.st_size);
  file.changed_ns = ChangedNs(st);
  // The size found above fixes how much is read; bytes appended later are left out.
  file.bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < file.bytes.size()) {
    const ssize_t n = ::read(fd, file.bytes.data() + done, file.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno, "Cannot read file", path);
    // The file shrank after fstat. If 100 bytes were expected and 60 came, `bytes` is cut to 60
    // while `size` still says 100.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  file.bytes.resize(done);
  return file;
}

bool RemoveFile(const std::string& path) {
  if (CheckFault(FaultPoint::RemoveFile)) Fail(EIO, "Cannot remove file", path);
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  Fail(errno, "Cannot remove file", path);
}

namespace {

std::string TempRoot() {
  for (const char* v : {"TEMP", "TMPDIR"}) {
    const char* t = std::getenv(v);
    // A variable set to nothing counts as unset, and the next one is tried.
    if (t && *t) {
      std::string root = t;
      if (root.back() != '/') root += '/';
      return root;
    }
  }
  return "/tmp/";
}

// Removes the folders "<prefix><pid>" of processes that no longer exist.
void RemoveLeftovers(const std::string& root, const std::string& prefix) {
  std::error_code ec;
  // With `ec`, a root that cannot be opened gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    int pid = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    auto [end, err] = std::from_chars(first, last, pid);
    // The whole rest of the name must be a positive number: "4321" passes, while "keys" or "12a"
    // is skipped, which keeps the folders of PrivateFolderBeside. Zero and negative values would
    // make kill address process groups.
    if (err != std::errc() || end != last || pid <= 0) continue;
    // Signal 0 only tests for the process. ESRCH alone proves it gone; EPERM means it runs under
    // another account.
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    // Only a real folder of this account: never a link someone planted.
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace

std::string PrivateFolderBeside(const std::string& work_folder, const std::string& name, bool create) {
  std::string work = work_folder;
  while (work.size() > 1 && work.back() == '/') work.pop_back();
  const std::string root = TempRoot();
  const std::string own_prefix = root + "zelkorzurezaz-" + std::to_string(::geteuid()) + "-";
  std::string path;
  // Recognises a private working folder by its prefix and digits. With account 1000 and name
  // "keys", "/tmp/zelkorzurezaz-1000-4321" leads to "/tmp/zelkorzurezaz-1000-keys". `name` must
  // not be all digits, or RemoveLeftovers would take it for a process number.
  if (work.compare(0, own_prefix.size(), own_prefix) == 0 && work.size() > own_prefix.size() &&
      work.find_first_not_of("0123456789", own_prefix.size()) == std::string::npos) {
    path = own_prefix + name;  // beside the private working folder, which a later run removes
  } else {
    // "/srv/app/temp" gives "/srv/app/keys", "/tmp" gives "/tmp/keys", and a bare "temp" gives
    // "keys" in the current folder.
    const size_t slash = work.rfind('/');
    if (work.empty() || work == "/" || slash == std::string::npos)
      path = name;
    else if (slash == 0)
      path = work + "/" + name;
    else
      path = work.substr(0, slash + 1) + name;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) Fail(errno, "Cannot open folder", path);
    if (!create) return "";
    // EEXIST means someone else made it since the lstat above; the second lstat fills `st` for the
    // check below, which judges that folder too.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) Fail(errno, "Cannot create folder", path);
    if (::lstat(path.c_str(), &st) != 0) Fail(errno, "Cannot open folder", path);
  }
  // lstat shows a link as a link, so one fails the folder test; mode 0750 fails on its group bits.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0)
    Fail(EPERM, "Not a private folder of this account", path);
  return path + "/";
}

std::string PrivateWorkFolder() {
  static std::once_flag once;
  static std::string folder;
  // If the body throws, call_once does not count it as done, and the next call tries again.
  std::call_once(once, [] {
    const std::string root = TempRoot();
    const std::string prefix = "zelkorzurezaz-" + std::to_string(::geteuid()) + "-";
    RemoveLeftovers(root, prefix);
    const std::string path = root + prefix + std::to_string(::getpid());
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);  // a folder a reused process number left
    // mkdir refuses a name that still exists, so a folder that could not be removed is never taken
    // over.
    if (::mkdir(path.c_str(), 0700) != 0) Fail(errno, "Cannot create folder", path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0077) != 0)
      Fail(EPERM, "Cannot create folder", path);
    folder = path + "/";
  });
  if (folder.empty()) Fail(EIO, "Cannot create folder", TempRoot());
  return folder;
}

TRemovedPaths::~TRemovedPaths() {
  for (const std::string& path : paths) {
    std::error_code ignored;
    // The error_code form reports a failure without throwing from the destructor, and the loop
    // goes on to the next path.
    std::filesystem::remove_all(path, ignored);
  }
}

}  // namespace platform
