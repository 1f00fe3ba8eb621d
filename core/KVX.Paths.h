// Folders and file names.
//
// The system writes folders ending in a delimiter; on this platform the
// delimiter is "/". Folders read from configuration may still be written with
// "\": ToLocalPath turns them into local form.
//
// A name that comes from outside (a row, a file, a document, a request) never
// becomes part of a path unless IsSafeFileName accepts it: SafeJoinPath
// refuses a name that would leave its folder.
//
// Thread safety: pure functions.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/KVX.Error.h"

namespace kvx {

// A name that would leave its folder, or is no file name at all.
class UnsafePathError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

// "\" becomes "/".
std::string ToLocalPath(std::string_view path);

// The folder with one "/" at its end ("" stays "").
std::string IncludeTrailingPathDelimiter(std::string_view folder);

// folder + "/" + name, with exactly one delimiter between them. For names
// the program itself chose; outside names go through SafeJoinPath.
std::string JoinPath(std::string_view folder, std::string_view name);

// A single file name that stays in its folder: not empty, not "." or "..",
// without "/", "\", NUL or other control characters.
bool IsSafeFileName(std::string_view name);

// The name with every character IsSafeFileName refuses replaced by
// `replacement` ("_" by default), and "." or ".." made safe the same way.
std::string SanitizeFileName(std::string_view name, char replacement = '_');

// JoinPath(folder, name) when IsSafeFileName(name); otherwise raises
// UnsafePathError naming the refused name.
std::string SafeJoinPath(std::string_view folder, std::string_view name);

// The part after the last "/" or "\", and the part before it (with its
// delimiter); the extension with its dot ("" when none).
std::string ExtractFileName(std::string_view path);
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileExt(std::string_view path);
// The path with its extension replaced by `ext` (with its dot).
std::string ChangeFileExt(std::string_view path, std::string_view ext);

}  // namespace kvx
