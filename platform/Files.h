// Whole files read or written at once: the one way the system takes a file's
// bytes in and puts them out, so every read passes the ReadFile fault point
// and every write the WriteFile one.
//
// Thread safety: any thread; two threads writing one file at once leave one
// of the two contents or a mix, as the file system does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

// A file that exists but could not be opened (no permission, too many open
// files); the callers that tell it apart from a failed read say so.
class FileOpenError : public std::system_error {
 public:
  using std::system_error::system_error;
};

// Every byte of the file, or nullopt when it does not exist (nor does a
// folder on its path). A file that exists but cannot be opened raises
// FileOpenError; one that cannot be read (a folder, an input error, the
// ReadFile fault point) raises std::system_error; both name the file.
std::optional<std::string> ReadWholeFile(const std::string& file_name);

// Creates or replaces the file with exactly `bytes`; raises std::system_error
// naming the file when it cannot be written (the WriteFile fault point
// included). A new file gets mode 0600 (its owner only: invoices, reports
// and keys pass through these files); a symbolic link in the file's place is
// never followed (ELOOP).
void WriteWholeFile(const std::string& file_name, std::string_view bytes);

// Replaces the file with exactly `bytes`, whole or not at all: written into
// a file beside it (the name + ".part", mode 0600, a link never followed),
// flushed to the disk, then renamed into place, so that no reader ever finds
// half of it (a program killed while writing leaves only the ".part" file).
// For files that must survive a crash. Raises std::system_error naming the
// file (the WriteFile fault point included); the file keeps what it held.
void ReplaceWholeFile(const std::string& file_name, std::string_view bytes);

// Moves the file `from` to `to`, never replacing a file that is at `to`:
// false, nothing moved, when `to` exists. On one file system one rename that
// refuses an existing target (RENAME_NOREPLACE; a link and an unlink where
// the file system lacks it); across file systems a copy into a hidden file
// beside `to` (mode 0600, flushed), linked to `to` (refused when it exists),
// then the hidden name and `from` removed. Either way no reader of `to`'s
// folder ever finds half a file. Raises std::system_error naming the file
// on any other failure (the WriteFile fault point included), with `from`
// left in place and nothing left at `to`.
bool MoveFileNoReplace(const std::string& from, const std::string& to);

// A file's bytes and, as they stood when it was opened, its size and last
// change (nanoseconds since the epoch).
struct TRegularFile {
  std::string bytes;
  long long size = 0;
  long long changed_ns = 0;
};

// The kind of what stands at `path`, the link itself when it is one.
enum class TFileKind { Missing, Regular, Folder, Link, Other };
struct TFileInfo {
  TFileKind kind = TFileKind::Missing;
  long long size = 0;
  long long changed_ns = 0;  // last change, nanoseconds since the epoch
  long long age_ns = 0;      // the real clock's now minus the last change
};
// Never follows a link and never opens the file. Never raises.
TFileInfo FileInfo(const std::string& path);

// The bytes of a regular file, read only when it is one: a link is never
// followed, a FIFO or device never waited on (opened without blocking and
// refused). Raises std::system_error naming the file when it is missing,
// is no regular file (EINVAL), holds more than `max_bytes` (EFBIG, nothing
// read) or cannot be read (the ReadFile fault point included).
TRegularFile ReadRegularFile(const std::string& path, long long max_bytes);

// Removes the file (a link itself, never its target): true when removed,
// false when nothing was there. Raises std::system_error naming the file on
// any other failure (the RemoveFile fault point included).
bool RemoveFile(const std::string& path);

// The permission bits of the files the system creates: the owner's account
// alone reads and writes them.
inline constexpr unsigned kPrivateFileMode = 0600;

// A folder for files that must outlive the process, named `name`, beside the
// working folder `work_folder`: the folder `name` next to a working folder
// the configuration names ("/srv/zzz/temp/" -> "/srv/zzz/<name>/"; inside it
// when it is a top-level folder such as "/tmp/"), or, next to this process's
// private working folder (PrivateWorkFolder), the folder
// "zelkorzurezaz-<account>-<name>" under the same temporary folder, which no
// later run removes. With `create` a missing folder is made, mode 0700;
// without, a missing folder answers "". Answers the folder, ending in "/".
// Raises std::system_error (EPERM) when what stands there is not a folder of
// this account that only it can open (a link, another owner, group or other
// permission bits): files in it could have been planted by someone else.
std::string PrivateFolderBeside(const std::string& work_folder, const std::string& name, bool create);

// This process's private working folder, ending in "/": made with mode 0700
// on the first call under the environment's temporary folder (TEMP, else
// TMPDIR, else /tmp), named after the account and the process, so other
// local users can neither read its files nor plant links in it. The folders
// an earlier run of this account left there (its process no longer exists)
// are removed on that first call. Later calls answer the same folder. Raises
// std::system_error when it cannot be made. Safe from several threads.
std::string PrivateWorkFolder();

// Working files and folders removed, with all a folder holds, when the
// holder goes, however the work ended (a raised failure included); a path
// already gone is passed over, and a removal that fails is not reported.
// Paths are added as the work makes them; one the work hands on is taken
// out of `paths` first.
struct TRemovedPaths {
  std::vector<std::string> paths;
  TRemovedPaths() = default;
  explicit TRemovedPaths(std::vector<std::string> removed) : paths(std::move(removed)) {}
  ~TRemovedPaths();
  TRemovedPaths(const TRemovedPaths&) = delete;
  TRemovedPaths& operator=(const TRemovedPaths&) = delete;
};

}  // namespace platform
