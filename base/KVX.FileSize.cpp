#include "base/KVX.FileSize.h"

#include <fstream>

namespace kvx {

int64_t FileSizeKB(const std::string& file_name) noexcept {
  try {
    std::ifstream file(file_name, std::ios::binary | std::ios::ate);
    if (!file) return 0;
    const std::streamoff bytes = file.tellg();
    if (bytes <= 0) return 0;
    // A file of a few bytes still counts as one kilobyte stored.
    return bytes < 1024 ? 1 : static_cast<int64_t>(bytes / 1024);
  } catch (...) {
    return 0;
  }
}

}  // namespace kvx
