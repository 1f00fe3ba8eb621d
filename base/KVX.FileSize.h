// FileSizeKB: a stored file's size as `attachments.File_Size` keeps it.
//
// Thread safety: any thread.
#pragma once

#include <cstdint>
#include <string>

namespace kvx {

// The size of the file in whole kilobytes of 1024 bytes, rounded down but
// at least 1 for a file that is not empty; 0 for an empty file, a missing
// one or one that cannot be opened. Raises nothing.
int64_t FileSizeKB(const std::string& file_name) noexcept;

}  // namespace kvx
