// Byte streams with a position: in memory, on a file, or (elsewhere) on a
// database blob. The zip routines, the report queue and the blob columns move
// files through them.
//
// Reading and writing start at the position and move it; writing past the end
// grows the stream. Failures raise std::system_error naming the file.
//
// Thread safety: a stream belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class TStream {
 public:
  virtual ~TStream() = default;

  // Up to `count` bytes from the position; the number read (0 at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // All `count` bytes at the position, or raises.
  virtual void Write(const void* buffer, size_t count) = 0;
  virtual int64_t Size() const = 0;
  // Cuts or extends (with zero bytes) the stream; the position stays unless
  // it was beyond the new end.
  virtual void SetSize(int64_t size) = 0;
  virtual int64_t Position() const = 0;
  virtual void SetPosition(int64_t position) = 0;

  // The bytes from the position to the end.
  std::string ReadToEnd();
  void WriteBytes(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
};

// A stream over a byte string it owns.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : data_(std::move(bytes)) {}

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;
  int64_t Position() const override { return pos_; }
  void SetPosition(int64_t position) override;

  // The whole content, whatever the position.
  const std::string& Bytes() const { return data_; }
  void Clear();
  // Replaces the content by the file's bytes (position 0; read by
  // ReadWholeFile of platform/Files.h), or writes the content to the file
  // (created or replaced). Raise std::system_error, a missing file too.
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name) const;

 private:
  std::string data_;
  int64_t pos_ = 0;
};

// A stream on a file, open until the object is destroyed.
class TFileStream : public TStream {
 public:
  enum class Mode {
    Create,         // created (0600), or emptied when it exists; read and write; a link is not followed
    OpenRead,       // must exist
    OpenReadWrite,  // must exist
  };
  TFileStream(const std::string& file_name, Mode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  int64_t Size() const override;
  void SetSize(int64_t size) override;
  int64_t Position() const override { return pos_; }
  void SetPosition(int64_t position) override;

  const std::string& FileName() const { return name_; }

 private:
  [[noreturn]] void Fail(const char* what) const;
  std::string name_;
  int fd_ = -1;
  int64_t pos_ = 0;
};

}  // namespace platform
