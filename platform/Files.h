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

// The permission bits of the files the system creates: the owner's account
// alone reads and writes them.
inline constexpr unsigned kPrivateFileMode = 0600;

// This process's private working folder, ending in "/": made with mode 0700
// on the first call under the environment's temporary folder (TEMP, else
// TMPDIR, else /tmp), named after the account and the process, so other
// local users can neither read its files nor plant links in it. The folders
// an earlier run of this account left there (its process no longer exists)
// are removed on that first call. Later calls answer the same folder. Raises
// std::system_error when it cannot be made. Safe from several threads.
std::string PrivateWorkFolder();

}  // namespace platform
