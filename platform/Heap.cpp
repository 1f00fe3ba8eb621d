#include "platform/Heap.h"

#include <malloc.h>

namespace platform {

namespace {

constexpr int kMiB = 1024 * 1024;
// Free memory at a heap's top kept rather than given back.
constexpr int kTrimThreshold = 32 * kMiB;
// What a heap grows by beyond each request that makes it grow.
constexpr int kTopPad = 4 * kMiB;
// Blocks from this size on are mapped on their own (the C library's largest
// allowed limit on 64-bit systems).
constexpr int kMmapThreshold = 32 * kMiB;

}  // namespace

bool KeepFreedMemory() {
  // Setting any of these ends the C library's moving limits, so all three
  // are set together.
  const bool trim = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
  const bool pad = mallopt(M_TOP_PAD, kTopPad) == 1;
  const bool mmap = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
  return trim && pad && mmap;
}

}  // namespace platform
