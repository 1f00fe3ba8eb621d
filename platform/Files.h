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
// included).
void WriteWholeFile(const std::string& file_name, std::string_view bytes);

}  // namespace platform
