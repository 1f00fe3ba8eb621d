// ZIP archives (PKWARE format: local headers, central directory at the end)
// and zlib-framed data, on libzip and zlib. Entries are written with Deflate;
// Deflate and Stored entries are read.
//
// Failures (no archive, a damaged entry, an index out of range, a file that
// cannot be written) raise ZipError or std::system_error; an archive object
// that is destroyed without Close() discards what was added.
//
// Thread safety: an archive object belongs to one thread; different objects
// may be used at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/KVX.Error.h"

namespace platform {

class ZipError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

struct ZipEntryInfo {
  std::string name;      // as stored (UTF-8), folders separated by "/"
  uint64_t size = 0;     // uncompressed
  uint64_t compressed_size = 0;
  int method = 0;        // 0 Stored, 8 Deflate
  bool is_folder = false;
};

class ZipArchive {
 public:
  // An archive file, for reading. Raises when it is missing or no archive.
  static std::unique_ptr<ZipArchive> OpenFile(const std::string& path);
  // A new archive file; an existing file of that name is replaced at Close().
  static std::unique_ptr<ZipArchive> CreateFile(const std::string& path);
  // An archive held in memory, for reading and adding; empty bytes start a
  // new archive. Raises when the bytes are no archive.
  static std::unique_ptr<ZipArchive> OpenMemory(std::string bytes);

  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  size_t EntryCount() const;
  // Raises ZipError for an index outside the archive.
  ZipEntryInfo Entry(size_t index) const;
  // The entry's uncompressed bytes handed to `sink` in blocks of at most
  // `block_size` bytes; raises when the entry is damaged (its checksum is
  // checked at the end).
  void ReadEntry(size_t index, size_t block_size,
                 const std::function<void(const char* data, size_t size)>& sink) const;

  // Adds an entry compressed with Deflate, replacing one of the same name.
  // The file is read at Close(). `level` is Deflate's 1 (fastest) to 9
  // (smallest); 0, the default, is 9.
  void AddBytes(std::string_view name, std::string data, int level = 0);
  void AddFile(std::string_view name, const std::string& path);

  // Writes the archive (file archives: to their file; memory archives: to
  // Bytes()). Raises on failure, after which the object holds nothing.
  void Close();
  // The archive's bytes after Close() of a memory archive.
  const std::string& Bytes() const;

 private:
  struct Impl;
  explicit ZipArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The bytes of zlib-framed data (zlib header and Adler-32 checksum); raises
// ZipError for data that is not such a stream or is cut short.
std::string ZlibDecompress(std::string_view data);

}  // namespace platform
