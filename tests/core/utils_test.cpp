/*
 * Tests the small helpers: fixed-size strings, integer and rectangle functions, a releasing
 * reference, streaming stores and the wrap-around offset. The strings treat excess text in two
 * ways: assigning it is fatal, while formatting cuts it to fit.
 */
#include <gtest/gtest.h>
#include <string>
#include "misc/qz_utils.h"

namespace {

TEST(static_string, assign_stores_or_refuses_whole_texts) {
  StaticString<64> s(nullptr);
  EXPECT_TRUE(s.empty());
  s.assign("abcdef", 3);
  EXPECT_STREQ(s, "abc");
  // 63 characters and the terminator fill the 64 bytes; capacity counts the terminator as well.
  std::string fits(63, 'x');
  s.assign(fits.c_str());
  EXPECT_EQ(std::string(s.c_str()), fits);
  s.assign(nullptr);
  EXPECT_STREQ(s, "");
  EXPECT_EQ(StaticString<64>::capacity(), 64);
}

// 64 characters leave no room for the terminator, so the check 64 < 64 fails.
TEST(static_string_death, a_text_that_does_not_fit_is_fatal) {
  std::string tooLong(64, 'x');
  EXPECT_EXIT({ StaticString<64> s(tooLong.c_str()); }, testing::ExitedWithCode(100),
              "qz_utils\\.h\\([0-9]+\\): failed ASSERT\\(l<BS\\)");
}

TEST(static_string, format_stays_inside_the_buffer) {
  struct Guarded {
    StaticString<32> s;
    // Lies behind the string in the same struct, so that a write past its end would show here.
    char after[8];
  } g;
  memset(g.after, 'G', sizeof g.after);
  std::string big(300, 'y');
  EXPECT_STREQ(g.s.format("%s", big.c_str()), std::string(31, 'y').c_str());
  EXPECT_EQ(g.after[0], 'G');
  EXPECT_STREQ(g.s.format("v=%d", 12), "v=12");
}

// vformat takes a va_list, which only a variadic function can supply.
int vformat_into(StaticString<8>& s, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = s.vformat(fmt, args);
  va_end(args);
  return n;
}

TEST(static_string, vformat_answers_the_characters_stored) {
  StaticString<8> s;
  EXPECT_EQ(vformat_into(s, "%s", "abc"), 3);
  // Twelve characters were asked for, but 7 fit; vsnprintf would answer 12.
  EXPECT_EQ(vformat_into(s, "%s", "abcdefghijkl"), 7);
  EXPECT_STREQ(s, "abcdefg");
}

TEST(utils, integer_helpers) {
  EXPECT_EQ(imin(-3, 2), -3);
  EXPECT_EQ(imax(-3, 2), 2);
  // The fields are left, top, right and bottom: 110 - 10 = 100 and 70 - 20 = 50.
  IntRect r = {10, 20, 110, 70};
  EXPECT_EQ(rect_width(r), 100);
  EXPECT_EQ(rect_height(r), 50);
  U32x4 q(7);
  EXPECT_EQ(q.v[3], 7u);
}

struct Counted {
  int releases = 0;
  void Release() { releases++; }
};

TEST(utils, com_ref_releases_once) {
  Counted c;
  ComRef<Counted> r;
  EXPECT_TRUE(r.isNull());
  r.release();
  // Setting the pointer directly takes over a reference. The first release gives it back and
  // clears the pointer, so the second does nothing.
  r.ptr = &c;
  r.release();
  r.release();
  EXPECT_EQ(c.releases, 1);
  EXPECT_TRUE(r.isNull());
}

TEST(utils, stream_stores_write_the_lanes) {
  alignas(16) u32 out[4] = {0, 0, 0, 0xEEEEEEEE};
  stream_store_float3(out, float4(1, 2, 3, 4));
  stream_store_u32(out + 3, 5);
  // Non-temporal stores are weakly ordered; the fence completes them before anything that follows.
  _mm_sfence();
  float f[3];
  memcpy(f, out, sizeof f);
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_EQ(f[1], 2.0f);
  EXPECT_EQ(f[2], 3.0f);
  EXPECT_EQ(out[3], 5u);
}

TEST(utils, hmap_wrap_offset_gives_the_shortest_difference) {
  struct Case {
    float dx, expect;
  };
  // Offsets are multiples of 256 that bring the difference into (-128, 128]. 200 becomes -56; -128
  // moves to 128, while 128 stays; -384 needs 512, since 256 would only reach the excluded -128.
  const Case cases[] = {{200, -256}, {-128, 256}, {128, 0}, {0, 0}, {384, -256}, {-384, 512}, {-200, 256}, {127.5f, 0}};
  for (const Case& c : cases) {
    float4 off = hmap_wrap_offset(float4(c.dx, 9, c.dx, 1), float4(0, 0, 0, 0));
    EXPECT_EQ(off.getX(), c.expect) << c.dx;
    EXPECT_EQ(off.getZ(), c.expect) << c.dx;
    EXPECT_EQ(off.getY(), 0.0f);
    EXPECT_EQ(off.getW(), 0.0f);
  }
  for (float d = -1000; d <= 1000; d += 0.75f) {
    float w = d + hmap_wrap_offset(float4(d + 5, 0, 0, 0), float4(5, 0, 0, 0)).getX();
    EXPECT_GT(w, -128.0f) << d;
    EXPECT_LE(w, 128.0f) << d;
  }
}

}  // namespace
