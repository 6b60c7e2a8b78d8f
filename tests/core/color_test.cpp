/*
 * Pins the exact results of packing float colours to bytes, unpacking them, blending and sampling
 * a ramp. Most comparisons are bit-exact, so a change of rounding or scale shows up here.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <cstring>
#include "core/color.h"

namespace {

TEST(color, packing_saturates_and_rounds_to_even) {
  // Red 1.2 clamps to FF, green -0.1 to 00, and blue 0.5 * 255 = 127.5 rounds to 128, which is 80.
  EXPECT_EQ(u32(argb8(float4(1.2f, -0.1f, 0.5f, 1))), 0xFFFF0080u);
  EXPECT_EQ(u32(argb8(0x10, 0x20, 0x30, 0x40)), 0x40102030u);
  argb8 c(0x11223344u);
  u8 bytes[4];
  memcpy(bytes, &c, 4);
  EXPECT_EQ(bytes[0], 0x44);  // blue first in memory
  EXPECT_EQ(bytes[3], 0x11);
}

TEST(color, unpacking_uses_the_byte_scale) {
  float4 black = argb8(0xFF000000u).toFloat4();
  EXPECT_EQ(black.getX(), 0.0f);
  EXPECT_EQ(black.getZ(), 0.0f);
  EXPECT_EQ(black.getW(), 1.0f);
  float4 c = argb8(0x80FFFFFFu).toFloat4();
  EXPECT_EQ(c.getW(), 128.0f * (1.0f / 255.0f));
  EXPECT_EQ(c.getX(), 1.0f);
}

TEST(color, every_byte_survives_the_round_trip) {
  for (u32 b = 0; b < 256; b++) {
    // Each channel runs through all 256 byte values in a different order, so swapped channels
    // would show.
    u32 packed = b << 24 | (255 - b) << 16 | b << 8 | (b ^ 0x5A);
    argb8 once(argb8(packed).toFloat4());
    EXPECT_EQ(u32(once), packed);
    EXPECT_EQ(u32(argb8(once.toFloat4())), packed);
  }
}

TEST(color, lerp_moves_towards_the_target) {
  argb8 c(0xFF000000u);
  c.lerp(float4(1, 1, 1, 1), 0.5f);
  EXPECT_EQ(u32(c), 0xFF808080u);  // 127.5 rounds to the even 128
  c.lerp(float4(2, 2, 2, 2), 1);
  EXPECT_EQ(u32(c), 0xFFFFFFFFu);
}

TEST(color, ramp_samples_clamp_and_interpolate) {
  ColorRamp ramp(float4(0, 0, 0, 1), float4(1, 0.5f, 0.25f, 0));
  // NaN must select the first entry. A mask of 15 means all four components are equal.
  for (float t : {-1.0f, 0.0f, std::nanf("")}) EXPECT_EQ(movemask(ramp.sample(t) == ramp.entries[0]), 15) << t;
  for (float t : {1.0f, 2.0f}) EXPECT_EQ(movemask(ramp.sample(t) == ramp.entries[256]), 15) << t;
  EXPECT_EQ(movemask(ramp.sample(0.5f) == ramp.entries[128]), 15);
  EXPECT_EQ(ramp.entries[256].getX(), 1.0f);
  EXPECT_EQ(ramp.entries[64].getY(), 0.125f);
  // Halfway between entries 1 and 2, so this needs interpolation.
  EXPECT_FLOAT_EQ(ramp.sample(1.5f / 256).getX(), 1.5f / 256);
}

}  // namespace
