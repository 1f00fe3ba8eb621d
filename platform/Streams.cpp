/*
 * Implements the byte streams declared in the header over two stores: a string held in memory and
 * a POSIX file descriptor. Both keep their own position, which reads and writes advance and which
 * may lie past the end. The file stream passes that position to pread and pwrite, so the
 * descriptor's own offset plays no part. File errors leave through Fail, which builds the
 * exception from errno, so errno must be set before it is called.
 */
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/FaultPoints.h"
#include "platform/Files.h"

namespace platform {

std::string TStream::ReadToEnd() {
  std::string out;
  // The size is taken once: bytes added to the stream during the loop are not read, and an early
  // end trims the result to what came.
  int64_t left = Size() - Position();
  if (left <= 0) return out;
  out.resize(static_cast<size_t>(left));
  size_t got = 0;
  while (got < out.size()) {
    size_t n = Read(out.data() + got, out.size() - got);
    if (n == 0) break;
    got += n;
  }
  out.resize(got);
  return out;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  if (pos_ >= Size()) return 0;
  size_t n = std::min(count, static_cast<size_t>(Size() - pos_));
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += static_cast<int64_t>(n);
  return n;
}

void TMemoryStream::Write(const void* buffer, size_t count) {
  // With 3 bytes held, position 5 and 2 bytes to write, the data grows to 7 and bytes 3 and 4
  // become zero.
  size_t end = static_cast<size_t>(pos_) + count;
  if (end > data_.size()) data_.resize(end);
  if (count) std::memcpy(data_.data() + pos_, buffer, count);
  pos_ = static_cast<int64_t>(end);
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(size < 0 ? 0 : size));
  if (pos_ > Size()) pos_ = Size();
}

void TMemoryStream::SetPosition(int64_t position) { pos_ = position < 0 ? 0 : position; }

void TMemoryStream::Clear() {
  data_.clear();
  pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& file_name) {
  std::optional<std::string> bytes = ReadWholeFile(file_name);
  if (!bytes) throw std::system_error(ENOENT, std::generic_category(), "Cannot open file \"" + file_name + "\"");
  // Replaced only after the read succeeded, so a failed load keeps the old content and position.
  data_ = std::move(*bytes);
  pos_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& file_name) const {
  TFileStream f(file_name, TFileStream::Mode::Create);
  f.WriteBytes(data_);
}

TFileStream::TFileStream(const std::string& file_name, Mode mode) : name_(file_name) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    case Mode::OpenRead: flags |= O_RDONLY; break;
    case Mode::OpenReadWrite: flags |= O_RDWR; break;
  }
  // Tested before the open, because O_TRUNC would already have emptied an existing file.
  if (mode != Mode::OpenRead && CheckFault(FaultPoint::WriteFile)) {
    errno = EIO;
    Fail("Cannot create file");
  }
  fd_ = ::open(file_name.c_str(), flags, kPrivateFileMode);
  if (fd_ < 0) Fail(mode == Mode::Create ? "Cannot create file" : "Cannot open file");
  struct stat st {};
  // A directory can be opened read-only, so it is refused here. The destructor does not run when a
  // constructor throws, hence the explicit close; errno is set after it because close may change
  // it.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    errno = EISDIR;
    Fail("Cannot open file");
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

void TFileStream::Fail(const char* what) const {
  throw std::system_error(errno ? errno : EIO, std::generic_category(),
                          std::string(what) + " \"" + name_ + "\"");
}

size_t TFileStream::Read(void* buffer, size_t count) {
  for (;;) {
    ssize_t n = ::pread(fd_, buffer, count, pos_);
    if (n >= 0) {
      pos_ += n;
      return static_cast<size_t>(n);
    }
    if (errno != EINTR) Fail("Cannot read file");
  }
}

void TFileStream::Write(const void* buffer, size_t count) {
  if (CheckFault(FaultPoint::WriteFile)) {
    errno = EIO;
    Fail("Cannot write file");
  }
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    ssize_t n = ::pwrite(fd_, p, count, pos_);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write file");
    }
    // pwrite may take fewer bytes than asked. The position moves with each piece, so after a
    // failure it stands behind the bytes already written.
    p += n;
    count -= static_cast<size_t>(n);
    pos_ += n;
  }
}

int64_t TFileStream::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail("Cannot read file");
  return st.st_size;
}

void TFileStream::SetSize(int64_t size) {
  if (::ftruncate(fd_, size < 0 ? 0 : size) != 0) Fail("Cannot write file");
  if (pos_ > Size()) pos_ = Size();
}

void TFileStream::SetPosition(int64_t position) { pos_ = position < 0 ? 0 : position; }

}  // namespace platform
