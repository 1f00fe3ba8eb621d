// The heap keeps what a document's build frees: the free top stays with the
// process and a block of a few megabytes comes from the heap, not from a
// mapping of its own.
#include "platform/Heap.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/KVX.Sanitizers.h"

namespace {

TEST(Heap, FreedMemoryStaysWithTheProcess) {
  if (ZZZ_ADDRESS_SANITIZER) GTEST_SKIP() << "the address sanitizer's allocator takes no C library limits";
  ASSERT_TRUE(platform::KeepFreedMemory());

  // A 4 MiB block is served from the heap: no new mapping while it is held.
  const size_t mapped_before = mallinfo2().hblks;
  auto* big = static_cast<char*>(std::malloc(4u << 20));
  ASSERT_NE(big, nullptr);
  std::memset(big, 1, 4u << 20);
  EXPECT_EQ(mallinfo2().hblks, mapped_before);

  // Many small blocks past the old 128 KiB limit, then all freed: the heap
  // keeps its size (nothing is trimmed).
  std::vector<std::unique_ptr<char[]>> small;
  for (int i = 0; i < 4096; ++i) small.emplace_back(new char[1024]);
  std::free(big);
  const size_t arena = mallinfo2().arena;
  small.clear();
  EXPECT_EQ(mallinfo2().arena, arena);
  EXPECT_GE(mallinfo2().keepcost, size_t{4} << 20);
}

}  // namespace
