#include "platform/Files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/FaultPoints.h"

namespace platform {

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

[[noreturn]] void Fail(int error, const char* what, const std::string& file_name) {
  throw std::system_error(error ? error : EIO, std::generic_category(), std::string(what) + " \"" + file_name + "\"");
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& file_name) {
  struct stat st {};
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
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) Fail(errno, "Cannot read file", file_name);
  return out;
}

void WriteWholeFile(const std::string& file_name, std::string_view bytes) {
  if (CheckFault(FaultPoint::WriteFile)) Fail(EIO, "Cannot write file", file_name);
  File f(std::fopen(file_name.c_str(), "wbe"));
  if (!f) Fail(errno, "Cannot create file", file_name);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    Fail(errno, "Cannot write file", file_name);
  if (std::fclose(f.release()) != 0) Fail(errno, "Cannot write file", file_name);
}

}  // namespace platform
