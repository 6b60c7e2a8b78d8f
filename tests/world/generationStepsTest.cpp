// The generation steps on fixtures small enough to work out by hand: the cellular hills and the block faults
// over a chosen permutation with every feature point in the middle of its lattice cell, and the rock layer's
// recolouring from its ramp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/color.h"
#include "core/rnd.h"
#include "world/hmGen.h"
#include "world/hmNoise.h"
#include "world/hmap.h"

namespace {

// noise_perm[i] = 3i mod 256, so perm_hash(a, b) = 3 (a + 3b) for small a, b: the column and the row hash
// apart. Every jitter point is (0.5, 0.5): the feature point of lattice cell (cx, cz) is its centre.
void centred_features() {
  for (int i = 0; i < 512; i++) noise_perm[i] = u8((i & 255) * 3);
  for (float& j : noise_jitter) j = 0.5f;
}

// The 256 values the step draws first: minH + (maxH - minH) u_j.
std::vector<float> drawn_values(u64 seed, float minH, float maxH) {
  Rnd r{seed};
  std::vector<float> v;
  for (int j = 0; j < 256; j++) v.push_back(minH + (maxH - minH) * r.uniform());
  return v;
}

// Lattice 8 x 8 (tile 8): the feature point of cell (cx, cz) is the map cell (32 cx + 16, 32 cz + 16), and a
// hill of radius 1 reaches 32 map cells from it.
TEST(generation_steps, cellular_hills_are_paraboloids_of_the_hashed_heights) {
  centred_features();
  const u64 seed = 77;
  const std::vector<float> heights = drawn_values(seed, 0.0f, 25.0f);
  hm_clear();
  game_rnd.state = seed;
  hm_cellular_hills(8, 0.0f, 25.0f, 1.0f);
  // At a feature point its own height in full: cell (2, 1) hashes to 3 (2 + 3) = 15, cell (1, 2) to 21.
  EXPECT_EQ(hm_height_at(80, 48), heights[15]);
  EXPECT_EQ(hm_height_at(48, 80), heights[21]);
  // A quarter cell east of (2, 1): 1 - 0.25^2 of its height, or 1 - 0.75^2 of the hill of (3, 1) (hash 18),
  // the higher of the two.
  EXPECT_FLOAT_EQ(hm_height_at(88, 48), std::max(heights[15] * 0.9375f, heights[18] * 0.4375f));

  // Equal hills of 10 and radius 0.5: 10 (1 - 0.25^2 / 0.25) = 7.5 a quarter cell out, nothing half a cell out.
  hm_clear();
  hm_cellular_hills(8, 10.0f, 10.0f, 0.5f);
  EXPECT_FLOAT_EQ(hm_height_at(88, 48), 7.5f);
  EXPECT_EQ(hm_height_at(96, 48), 0.0f);
}

// Without warp the blocks are the cells of the nearest feature point, and the ramp factor is
// B = (slope / s) (sqrt F2 - sqrt F1) / max(|ha - hb|, 0.1), with s = 8 / 256.
TEST(generation_steps, block_faults_hold_their_height_inside_and_ramp_to_the_mean_at_the_border) {
  centred_features();
  const u64 seed = 99;
  const std::vector<float> values = drawn_values(seed, 0.0f, 30.0f);
  const float ha = values[15], hb = values[18];  // cells (2, 1) and (3, 1)

  // Slope 4 (slope / s = 128): at the feature point of (2, 1), F1 = 0 and F2 = 1, so B >= 128 / 30 and the
  // block keeps its own height. On the border with (3, 1) both are half a cell away: B = 0, the mean, and
  // the column there loses trunc((max - mean) x 100) hundredths.
  hm_clear();
  hm_material_at(96, 48)->addLayer(2, 5000);
  game_rnd.state = seed;
  hm_block_faults(8, 1, 0.0f, 30.0f, 0.0f, 5, 4.0f);
  EXPECT_EQ(hm_height_at(80, 48), ha);
  const float mean = (ha + hb) / 2;
  EXPECT_FLOAT_EQ(hm_height_at(96, 48), mean);
  EXPECT_EQ(hm_material_at(96, 48)->thickness[0], 5000 - int((std::max(ha, hb) - mean) * 100.0f));

  // Slope 0.25 (slope / s = 8), three eighths of a cell from (2, 1) and five eighths from (3, 1):
  // B = 8 x 0.25 / |ha - hb|, on the ramp from the mean towards ha.
  const float b = 2.0f / std::max(std::fabs(ha - hb), 0.1f);
  ASSERT_LE(b, 1.0f) << "the fixture's values put this point on the ramp";
  hm_clear();
  game_rnd.state = seed;
  hm_block_faults(8, 1, 0.0f, 30.0f, 0.0f, 5, 0.25f);
  EXPECT_FLOAT_EQ(hm_height_at(92, 48), ((ha - hb) * b + ha + hb) / 2);
}

// A ramp of one colour (0.8, 0.4, 0, 0.5) with the alpha byte 65: every cell moves half way from the cleared
// 0xFF808080 towards 0x41CC6600, to 0xA0A67340; the heights rise by exactly min = max = 5.
TEST(generation_steps, rock_layer_pulls_each_colour_towards_the_ramp_by_its_alpha) {
  const ColorRamp one(float4(0.8f, 0.4f, 0.0f, 0.5f), float4(0.8f, 0.4f, 0.0f, 0.5f));
  hm_clear();
  hm_basic_rock(&one, 3, 5.0f, 5.0f, 65, 0.5f);
  for (int i = 0; i < HMAP_CELLS; i += 997) {
    EXPECT_EQ(hm_ground[i].color, 0xA0A67340u) << i;
    EXPECT_EQ(hm_ground[i].landType(), 3) << i;
    EXPECT_EQ(hm_height[i], 5.0f) << i;
  }
  // From black to white at full weight: each cell takes the ramp's colour at its own noise value, which the
  // heights show (min 0, max 1).
  const ColorRamp grey(float4(0, 0, 0, 1), float4(1, 1, 1, 1));
  hm_clear();
  hm_basic_rock(&grey, -1, 0.0f, 1.0f, 255, 0.5f);
  for (int i = 0; i < HMAP_CELLS; i += 997) {
    const float n = hm_height[i];
    EXPECT_EQ(hm_ground[i].color, argb8(grey.sample(n)).value | 0xFF000000u) << i;
  }
}

}  // namespace
