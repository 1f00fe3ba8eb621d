/*
 * Packs and unpacks zip archives, either as files on disk or as streams read whole into memory,
 * and decodes blobs of zlib-compressed Base64 text. Extraction to disk goes in a fixed order: the
 * entry's name is split and checked, the destination paths are tested for existing files, folders
 * are created, and only then are bytes written and the result renamed. Failures are raised as
 * exceptions; a false answer means that a destination already exists or that the first entry is
 * empty.
 */
#include "base/KVX.Zip.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/KVX.Base64.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/FaultPoints.h"
#include "platform/Files.h"

namespace kvx {

namespace {

// Block size of 1 MiB handed to ReadEntry, both when extracting to a file and to a stream.
constexpr size_t kBlock = 1048576;

using platform::ZipArchive;
using platform::ZipError;

// A failing lstat of another kind, such as a denied folder, also reads as free; the exclusive open
// in ExtractTo still refuses an existing file.
bool PathTaken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;  // a dangling link counts as taken
}

// The stored name of an entry as folders and a file name below the folder it
// is extracted into. Archives come from outside: a name that is absolute or
// climbs out with ".." must never reach the file system.
std::vector<std::string> EntryComponents(const platform::ZipEntryInfo& entry) {
  const std::string& name = entry.name;
  auto refuse = [&](const std::string& why) -> ZipError {
    return ZipError("Zip entry \"" + name + "\" refused: " + why + "; nothing was extracted");
  };
  if (name.empty()) throw refuse("it has no name");
  // A leading backslash and a drive prefix such as "C:" count as absolute too, although POSIX
  // would take them for ordinary characters.
  if (name.front() == '/' || name.front() == '\\' ||
      (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))))
    throw refuse("its name is an absolute path");
  std::vector<std::string> parts;
  size_t pos = 0;
  // Both slash kinds separate, so "a//./b\c.txt" gives "a", "b", "c.txt". When a name ends in a
  // separator, pos equals the size once more and the empty part is skipped.
  while (pos <= name.size()) {
    size_t end = name.find_first_of("/\\", pos);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") throw refuse("its name climbs out of the target folder with \"..\"");
    if (!IsSafeFileName(part)) throw refuse("its name holds characters no file name may hold");
    parts.push_back(std::move(part));
  }
  // A name such as "./" leaves no parts. Refusing it here is what lets the caller use
  // parts.back().
  if (parts.empty() || entry.is_folder) throw refuse("it is a folder, not a file");
  return parts;
}

// Writes entry `index` into a new file at `path`; the file must not exist.
// A failure removes what was written.
void ExtractTo(const ZipArchive& zip, size_t index, const std::string& path) {
  if (platform::CheckFault(platform::FaultPoint::WriteFile))
    throw std::system_error(EIO, std::generic_category(), "Cannot create file \"" + path + "\"");
  // O_EXCL refuses a file or link that appeared after the PathTaken test. It also means that the
  // cleanup below removes only a file created by this call.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, platform::kPrivateFileMode);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot create file \"" + path + "\"");
  try {
    zip.ReadEntry(index, kBlock, [&](const char* data, size_t size) {
      // write may take fewer bytes than asked, so the rest is offered again until the block is
      // used up.
      while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
          if (errno == EINTR) continue;
          throw std::system_error(errno, std::generic_category(), "Cannot write file \"" + path + "\"");
        }
        data += n;
        size -= static_cast<size_t>(n);
      }
    });
    // close can report a write error that was held back until now, so its result counts. Setting
    // fd to -1 keeps the handler from closing the same number twice.
    if (::close(fd) != 0) {
      fd = -1;
      throw std::system_error(errno, std::generic_category(), "Cannot write file \"" + path + "\"");
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
    throw;
  }
}

}  // namespace

bool ZipOneFile(const std::string& archive_file, const std::string& file_name) {
  {
    // Fails here, before the old archive is deleted, when the file is missing.
    platform::TFileStream probe(file_name, platform::TFileStream::Mode::OpenRead);
  }
  std::error_code ec;
  // A missing archive is no error for remove; ec is set only when an existing one cannot be
  // deleted.
  std::filesystem::remove(archive_file, ec);
  if (ec)
    throw std::system_error(ec, "Cannot delete file \"" + archive_file + "\"");
  std::unique_ptr<ZipArchive> zip = ZipArchive::CreateFile(archive_file);
  zip->AddFile(ExtractFileName(file_name), file_name);
  zip->Close();
  return true;
}

bool UnzipOneEntry(const std::string& archive_file, int index, const std::string& target_file) {
  std::unique_ptr<ZipArchive> zip = ZipArchive::OpenFile(archive_file);
  // Tested before the cast, which would turn -1 into a huge index.
  if (index < 0)
    throw ZipError("Zip entry " + std::to_string(index) + " does not exist in \"" + archive_file + "\"");
  const size_t i = static_cast<size_t>(index);
  std::vector<std::string> parts = EntryComponents(zip->Entry(i));

  // With target "/out/new.pdf" and entry "a/old.pdf", the bytes go to "/out/a/old.pdf" and are
  // then renamed to "/out/new.pdf"; the folder "/out/a" stays.
  std::string folder = ExtractFilePath(target_file.empty() ? archive_file : target_file);
  folder = ToLocalPath(folder);
  std::string sub;  // the entry's folders, "a/b/"
  for (size_t k = 0; k + 1 < parts.size(); ++k) sub += parts[k] + "/";
  const std::string extracted = folder + sub + parts.back();
  const std::string final_path = target_file.empty() ? std::string() : folder + ExtractFileName(target_file);

  // Both paths are tested before anything is created, because rename would silently replace an
  // existing target.
  if (PathTaken(extracted) || (!final_path.empty() && PathTaken(final_path))) return false;

  if (!(folder + sub).empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder + sub, ec);
    if (ec) throw std::system_error(ec, "Cannot create folder \"" + folder + sub + "\"");
  }
  ExtractTo(*zip, i, extracted);
  if (!final_path.empty() && final_path != extracted) {
    if (std::rename(extracted.c_str(), final_path.c_str()) != 0) {
      // Saved first, since unlink may change errno.
      int e = errno;
      ::unlink(extracted.c_str());
      throw std::system_error(e, std::generic_category(),
                              "Cannot rename \"" + extracted + "\" to \"" + final_path + "\"");
    }
  }
  return true;
}

bool ZipStreamAsEntry(platform::TStream& source, std::string_view entry_name, platform::TStream& archive,
                      int level) {
  source.SetPosition(0);
  archive.SetPosition(0);
  std::string data = source.ReadToEnd();
  std::unique_ptr<ZipArchive> zip = ZipArchive::OpenMemory(archive.ReadToEnd());
  zip->AddBytes(entry_name, std::move(data), level);
  zip->Close();
  // The new archive is complete in memory before the stream is overwritten, so a failure while
  // adding leaves the old content. SetSize then cuts any remainder: 300 bytes written over 500
  // would otherwise keep 200 old ones.
  archive.SetPosition(0);
  archive.WriteBytes(zip->Bytes());
  archive.SetSize(static_cast<int64_t>(zip->Bytes().size()));
  return true;
}

bool UnzipFirstEntryToStream(platform::TStream& archive, platform::TStream& target) {
  archive.SetPosition(0);
  std::string bytes = archive.ReadToEnd();
  // Tested separately because OpenMemory takes empty input as a new archive, which
  // ZipStreamAsEntry relies on.
  if (bytes.empty()) throw ZipError("The stream holds no zip archive (it is empty)");
  std::unique_ptr<ZipArchive> zip = ZipArchive::OpenMemory(std::move(bytes));
  if (zip->EntryCount() == 0) throw ZipError("The zip archive holds no entry");
  if (zip->Entry(0).size == 0) return false;
  // Blocks go straight into the target, so a failure midway can leave earlier ones there.
  zip->ReadEntry(0, kBlock, [&](const char* data, size_t size) { target.Write(data, size); });
  return true;
}

bool UnzipFirstEntryToStreamAtStart(platform::TStream& archive, platform::TStream& target) {
  target.SetPosition(0);
  return UnzipFirstEntryToStream(archive, target);
}


void B64zToFile(std::string_view blob, const std::string& file_name) {
  // The layers come off from the outside in: zlib, then UTF-16, then Base64.
  Base64ToFile(Utf16ToUtf8(platform::ZlibDecompress(blob), false), file_name);
}

bool IsB64zXml(std::string_view file_type, std::string_view file_name) {
  // The length test must come first, because size() - 4 would wrap around for a shorter name.
  return SameTextAZ(file_type, "b64z") && file_name.size() >= 4 &&
         SameTextAZ(file_name.substr(file_name.size() - 4), ".xml");
}

}  // namespace kvx
