/*
 * Exercises the allocators at the exact edges of their blocks: a chain of pooled blocks, a
 * temporary buffer, a bump allocator and the heap wrapper. Chain blocks move from the pool to a
 * buffer and back on clear, so a buffer is cleared before its pool frees what it holds. Misuse
 * ends the process with code 100, which the death tests observe in a child process.
 */
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include "cont/qz_chainBuf.h"
#include "cont/qz_tempData.h"
#include "core/math.h"
#include "misc/qz_heap.h"

namespace {

TEST(chain_buf, records_fill_whole_blocks_without_touching_the_header) {
  ChainBufPool pool(4080);
  ChainBuf buf(&pool);
  EXPECT_TRUE(buf.empty());

  u8* whole = buf.alloc(4080);
  ChainBufBlock* first = buf.first();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(whole, first->data);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(whole) % 16, 0u);  // SIMD records
  EXPECT_GE(whole, reinterpret_cast<u8*>(first + 1));       // data lies behind the whole header
  // Fills every data byte before the header fields are read, so any overlap between the two would
  // corrupt the values checked next.
  memset(whole, 0xAB, 4080);
  EXPECT_EQ(first->used, 4080u);
  EXPECT_EQ(first->size, 4080u);
  EXPECT_EQ(first->next, nullptr);

  // The first block is full, so even one byte opens a second.
  u8* one = buf.alloc(1);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(one, first->next->data);
  EXPECT_EQ(first->next->used, 1u);

  buf.alloc(4079);  // exactly the rest of the second block
  EXPECT_EQ(first->next->next, nullptr);
  buf.alloc(1);
  ASSERT_NE(first->next->next, nullptr);
  EXPECT_EQ(first->next->next->used, 1u);
  EXPECT_EQ(first->next->used, 4080u);
  buf.clear();
  pool.freeAll();
  EXPECT_EQ(pool.freeList, nullptr);
}

// Clearing releases a, b, c in chain order and the pool hands out the latest release first, hence
// c, b, a.
TEST(chain_buf, cleared_blocks_are_reused_last_first) {
  ChainBufPool pool(4080);
  ChainBuf buf(&pool);
  buf.alloc(4080);
  buf.alloc(4080);
  buf.alloc(10);
  ChainBufBlock* a = buf.first();
  ChainBufBlock* b = a->next;
  ChainBufBlock* c = b->next;
  buf.clear();
  EXPECT_TRUE(buf.empty());
  ChainBufBlock* got[3] = {pool.get(), pool.get(), pool.get()};
  EXPECT_EQ(got[0], c);
  EXPECT_EQ(got[1], b);
  EXPECT_EQ(got[2], a);
  for (ChainBufBlock* blk : got) {
    // The blocks were full or linked before; a reused one must start with no bytes used and no
    // successor.
    EXPECT_EQ(blk->used, 0u);
    EXPECT_EQ(blk->next, nullptr);
    pool.release(blk);
  }
  pool.freeAll();
}

// One byte over the block size: a record is never split across blocks, so it cannot be served.
TEST(chain_buf_death, request_larger_than_a_block_is_fatal) {
  EXPECT_EXIT(
      {
        ChainBufPool pool(4080);
        ChainBuf buf(&pool);
        buf.alloc(4081);
      },
      testing::ExitedWithCode(100), "qz_chainBuf\\.h\\([0-9]+\\): failed ASSERT\\(p\\)");
}

TEST(temp_data, constructing_forms_fill_the_block) {
  TempData<float, 65536> zeros;
  EXPECT_EQ(zeros[0], 0.0f);
  EXPECT_EQ(zeros[65535], 0.0f);
  TempData<float3, 131072> up(float3(0, 0, 1));
  EXPECT_EQ(up[0].z, 1.0f);
  EXPECT_EQ(up[131071].x, 0.0f);
  EXPECT_EQ(up[131071].z, 1.0f);
  // The contents are unspecified in this form, so only the pointer is checked.
  TempData<u8, 524288> raw(TEMP_UNINIT);
  EXPECT_NE(raw.data, nullptr);
  raw.free();
  raw.alloc();  // a block again, so destruction is allowed
  EXPECT_NE(raw.data, nullptr);
}

using SmallTemp = TempData<int, 4>;

// The alias exists because a comma inside template arguments would split the macro's argument.
TEST(temp_data_death, misuse_is_fatal) {
  // The constructor has already allocated, so a second alloc would lose that block.
  EXPECT_EXIT({ SmallTemp t; t.alloc(); }, testing::ExitedWithCode(100),
              "qz_tempData\\.h\\([0-9]+\\): failed ASSERT\\(!data\\)");
  // The explicit free succeeds; it is the destructor, finding no block, that fails.
  EXPECT_EXIT({ SmallTemp t; t.free(); }, testing::ExitedWithCode(100), "failed ASSERT\\(data\\)");
}

TEST(bump_alloc, hands_out_until_the_block_is_used_up) {
  u8 block[64];
  BumpAlloc b;
  b.init(block, sizeof block);
  EXPECT_EQ(b.alloc(10), block);
  EXPECT_EQ(b.alloc(54), block + 10);  // exactly the rest
  EXPECT_EQ(b.alloc(1), nullptr);
  // With all 64 bytes used, adding this size in 32 bits would wrap to 63 and seem to fit, so the
  // limit check must not overflow.
  EXPECT_EQ(b.alloc(0xFFFFFFFFu), nullptr);
  b.setUser(7);
  EXPECT_EQ(b.getUser(), 7u);
}

TEST(heap, realloc_keeps_contents_and_zero_releases) {
  char* p = static_cast<char*>(heap_realloc(nullptr, 16));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  // Fifteen characters and the terminator fill the 16 bytes exactly.
  memcpy(p, "0123456789abcde", 16);
  p = static_cast<char*>(heap_realloc(p, 1 << 20));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "0123456789abcde");
  EXPECT_EQ(heap_realloc(p, 0), nullptr);
  heap_free(nullptr);
}

}  // namespace
