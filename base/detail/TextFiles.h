// Shared by the base units that read files and texts line by line.
//
// Thread safety: no state of their own; one file must not be written by two
// threads at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvx::detail {

// The lines of `text` (ending at CR, LF or CR LF) joined with CR LF, with a
// CR LF after the last one too; "" for an empty text. A final line break does
// not open another line.
std::string JoinLinesCrLf(std::string_view text);

// Every byte of the file, or nullopt when it does not exist. A file that
// exists but cannot be read raises std::system_error naming the file.
std::optional<std::string> ReadWholeFile(const std::string& file_name);

// Creates or replaces the file with exactly `bytes`; raises std::system_error
// naming the file when it cannot be written.
void WriteWholeFile(const std::string& file_name, std::string_view bytes);

// The text without a leading UTF-8 byte-order mark.
std::string_view SkipUtf8Bom(std::string_view text);

}  // namespace kvx::detail
