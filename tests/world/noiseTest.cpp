// Noise: the tables, tiling, zeros at the lattice, and the ordering of the cellular noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/rnd.h"
#include "world/hmNoise.h"

namespace {

// Checks the noise tables and the gradient, octave and cellular noise computed from them. All of
// it rests on global state: the fixture first sets the generator's state and then builds the
// tables from it, so each test starts from the same permutation and jitter. Tests may therefore
// overwrite a table to get results that can be worked out by hand, as the next setup builds it
// anew.
class WorldNoise : public ::testing::Test {
 protected:
  void SetUp() override {
    game_rnd.state = 1234;
    hm_noise_init();
  }
};

}  // namespace

TEST_F(WorldNoise, tables_are_a_mirrored_permutation_from_the_generator) {
  bool seen[256] = {};
  for (int i = 0; i < 256; ++i) {
    seen[noise_perm[i]] = true;
    // The repeated half lets a sum of two bytes, at most 510, index the table without wrapping.
    EXPECT_EQ(noise_perm[i], noise_perm[i + 256]);
  }
  // 256 entries that cover 256 values hold each exactly once.
  EXPECT_EQ(std::count(seen, seen + 256, true), 256);
  for (float j : noise_jitter) {
    EXPECT_GE(j, 0.0f);
    EXPECT_LE(j, 1.0f);
  }
  u8 perm[512];
  float jitter[512];
  std::memcpy(perm, noise_perm, sizeof perm);
  std::memcpy(jitter, noise_jitter, sizeof jitter);
  // The same state must rebuild identical tables, so nothing else may feed them.
  game_rnd.state = 1234;
  hm_noise_init();
  EXPECT_EQ(std::memcmp(perm, noise_perm, sizeof perm), 0);
  EXPECT_EQ(std::memcmp(jitter, noise_jitter, sizeof jitter), 0);
}

TEST_F(WorldNoise, gradient_noise_tiles_and_vanishes_at_the_lattice) {
  Rnd r{5};
  for (int period : {1, 8, 256}) {
    for (int k = 0; k < 200; ++k) {
      // Multiples of 1/64 stay exact when a period is added, which permits comparing for equality.
      const float x = float(r.next() % 16384) / 64.0f, z = float(r.next() % 16384) / 64.0f;
      const float v = noise2d(period, x, z);
      ASSERT_EQ(v, noise2d(period, x + float(period), z)) << period << " " << x << " " << z;
      ASSERT_EQ(v, noise2d(period, x, z + float(period))) << period << " " << x << " " << z;
      ASSERT_EQ(fbm2d(period, 1, x, z, 0.5f), v);
    }
    EXPECT_EQ(noise2d(period, 3.0f, 7.0f), 0.0f);
  }
  // Sampled at period * cell / 256, the octave sum tiles on the world.
  for (int row = 0; row < 256; row += 37)
    EXPECT_EQ(fbm2d(8, 5, 0.0f, float(row) * 8.0f / 256.0f, 0.5f), fbm2d(8, 5, 8.0f, float(row) * 8.0f / 256.0f, 0.5f));

  for (int i = -5; i <= 5; ++i) EXPECT_EQ(noise1d(float(i)), 0.0f);
  // Zero octaves behave as one.
  EXPECT_EQ(noise1d_octaves(0, 3.3f, 0.5f), noise1d(3.3f));
  EXPECT_EQ(noise1d_octaves(1, 3.3f, 0.5f), noise1d(3.3f));
  // The second octave doubles the frequency, shifts by 0.5 and is scaled by the last argument.
  EXPECT_EQ(noise1d_octaves(2, 3.3f, 0.5f), noise1d(3.3f) + noise1d(3.3f * 2.0f + 0.5f) * 0.5f);
}

TEST_F(WorldNoise, noise1d_weights_the_two_gradients) {
  // With the identity table, point i hashes to i, in both halves.
  for (int i = 0; i < 256; ++i) noise_perm[i] = noise_perm[i + 256] = u8(i);
  // Gradients of points 0 and 1: (0 & 7) + 1 = 1 and (1 & 7) + 1 = 2.
  EXPECT_EQ(noise_grad1(0), 1);
  EXPECT_EQ(noise_grad1(1), 2);
  // The low three bits give the size, 0 + 1, and the next bit the sign.
  EXPECT_EQ(noise_grad1(8), -1);
  // Halfway, both falloffs are (1 - 0.25)^4 = 0.31640625, and the offsets are 0.5 and -0.5.
  EXPECT_FLOAT_EQ(noise1d(0.5f), 0.4f * 0.31640625f * (0.5f * 1.0f - 0.5f * 2.0f));
}

TEST_F(WorldNoise, cellular_noise_keeps_the_four_nearest_in_order) {
  Rnd r{9};
  for (int k = 0; k < 500; ++k) {
    const float x = 64.0f * r.uniform(), z = 64.0f * r.uniform();
    float offs[18], dist[4], nearOffs[8];
    int ids[9], nearIds[4];
    cell_points(3, offs, x, z, ids);
    cellular_noise(3, dist, x, z, nearIds, nearOffs);
    float d2[9];
    for (int i = 0; i < 9; ++i) d2[i] = offs[2 * i] * offs[2 * i] + offs[2 * i + 1] * offs[2 * i + 1];
    std::sort(d2, d2 + 9);
    // The distances stay squared, and must match a full sort of the nine points.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(dist[i], d2[i]);
    // Periodic in 2^bits, ids included.
    float dist8[4];
    int ids8[4];
    cellular_noise(3, dist8, x + 8.0f, z, ids8, nullptr);
    ASSERT_EQ(ids8[0], nearIds[0]);
    // Adding 8 can round x, so the distance gets a tolerance.
    ASSERT_NEAR(dist8[0], dist[0], 1e-4f);
  }
  // Whole coordinates sit in their own lattice cell, odd ones included.
  int around[9];
  cell_points(8, nullptr, 3.0f, 5.0f, around);
  EXPECT_EQ(around[4], (5 << 16) | 3);
  cell_points(8, nullptr, -3.0f, 7.0f, around);
  // The row sits above bit 16 and the column wraps: -3 + 256 = 253.
  EXPECT_EQ(around[4], (7 << 16) | 253);

  // Equal distances keep the visiting order: lower row first, then lower column.
  for (float& j : noise_jitter) j = 0.5f;
  int ids[4];
  float dist[4];
  // Every point is now at its cell's middle, so four neighbours tie at distance 1 and the last
  // visited, (4, 5), finds no room.
  cellular_noise(3, dist, 4.5f, 4.5f, ids, nullptr);
  EXPECT_EQ(dist[0], 0.0f);
  EXPECT_EQ(ids[1], (3 << 16) | 4);  // (4, 3): the row above
  EXPECT_EQ(ids[2], (4 << 16) | 3);  // (3, 4): left
  EXPECT_EQ(ids[3], (4 << 16) | 5);  // (5, 4): right
}
