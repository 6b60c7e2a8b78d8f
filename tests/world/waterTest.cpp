// The water step: hand-checked single cells, the rest states, conservation, and the fast step against the
// plain sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/rnd.h"
#include "tests/world/waterReference.h"
#include "world/hmWater.h"
#include "world/hmap.h"

namespace {

class WorldWater : public ::testing::Test {
 protected:
  void SetUp() override { hm_clear(); }
};

double total_water() {
  double sum = 0.0;
  for (const WaterCell& w : hm_water) sum += w.depth;
  return sum;
}

// Rough terrain with walls and pits, wet and dry cells, running flows, water along the seams.
void random_wet_world(u64 seed) {
  hm_clear();
  Rnd r{seed};
  for (int i = 0; i < HMAP_CELLS; ++i) {
    hm_height[i] = 4.0f * r.uniformSigned() + ((r.next() % 50) == 0 ? 8.0f : 0.0f);
    WaterCell& w = hm_water[i];
    w.depth = (r.next() % 3) ? 5.0f * r.uniform() : 0.0f;
    w.flowX = 2.0f * r.uniformSigned();
    w.flowZ = 2.0f * r.uniformSigned();
    w.foam = r.uniform();
  }
}

// Dry land in a checkerboard of 32-cell blocks, some of it below 0: whole rows of chunks without water beside
// the wet blocks.
void dry_blocks() {
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x)
      if (((x >> 5) + (z >> 5)) & 1) hm_water[hm_index(x, z)].depth = (x + z) % 7 == 0 ? -0.25f : 0.0f;
}

struct WaterState {
  std::vector<WaterCell> water, prev;
  std::vector<float> depth;
  WaterState()
      : water(hm_water, hm_water + HMAP_CELLS), prev(hm_water_prev, hm_water_prev + HMAP_CELLS),
        depth(hm_water_depth, hm_water_depth + HMAP_CELLS) {}
  void restore() const {
    std::memcpy(hm_water, water.data(), sizeof hm_water);
    std::memcpy(hm_water_prev, prev.data(), sizeof hm_water_prev);
    std::memcpy(hm_water_depth, depth.data(), sizeof hm_water_depth);
  }
  bool operator==(const WaterState& o) const {
    return std::memcmp(water.data(), o.water.data(), sizeof hm_water) == 0 &&
           std::memcmp(prev.data(), o.prev.data(), sizeof hm_water_prev) == 0 &&
           std::memcmp(depth.data(), o.depth.data(), sizeof hm_water_depth) == 0;
  }
};

// Index of the first cell whose water differs bitwise; -1 when none.
int first_difference(const WaterState& a, const WaterState& b) {
  for (int i = 0; i < HMAP_CELLS; ++i)
    if (std::memcmp(&a.water[i], &b.water[i], sizeof(WaterCell)) != 0) return i;
  return -1;
}

}  // namespace

TEST_F(WorldWater, single_wet_cell_spreads_to_its_four_neighbours) {
  struct Case {
    int x, z;
    float depth;
    bool moves;
  } cases[] = {{100, 100, 1.0f, true}, {255, 255, 1.0f, true}, {0, 0, 2.0f, true}, {40, 7, 0.002f, false}};
  for (const Case& c : cases) {
    hm_clear();
    hm_water[hm_index(c.x, c.z)].depth = c.depth;
    hm_simulate_water(0.05f);
    const float d = c.depth;
    const WaterCell& own = hm_water[hm_index(c.x, c.z)];
    EXPECT_FLOAT_EQ(own.flowX, 0.5f * d);
    EXPECT_FLOAT_EQ(own.flowZ, 0.5f * d);
    EXPECT_FLOAT_EQ(hm_water[hm_index(c.x - 1, c.z)].flowX, -0.5f * d);
    EXPECT_FLOAT_EQ(hm_water[hm_index(c.x, c.z - 1)].flowZ, -0.5f * d);
    if (c.moves) {
      EXPECT_FLOAT_EQ(own.depth, 0.6f * d) << c.x << "," << c.z;
      for (int n : {hm_index(c.x - 1, c.z), hm_index(c.x + 1, c.z), hm_index(c.x, c.z - 1), hm_index(c.x, c.z + 1)})
        EXPECT_FLOAT_EQ(hm_water[n].depth, 0.1f * d) << c.x << "," << c.z << " neighbour " << n;
    } else {
      // Total outflow 0.0008 is under the threshold: nothing moves.
      EXPECT_EQ(own.depth, d);
      EXPECT_EQ(total_water(), double(d));
    }
    EXPECT_EQ(hm_water_prev[hm_index(c.x, c.z)].depth, d);
  }
}

TEST_F(WorldWater, rest_states) {
  // Evenly wet flat land stays as it is.
  for (WaterCell& w : hm_water) w.depth = 2.0f;
  for (int i = 0; i < 50; ++i) hm_simulate_water(0.05f);
  for (int i = 0; i < HMAP_CELLS; i += 61) {
    ASSERT_EQ(hm_water[i].depth, 2.0f);
    ASSERT_EQ(hm_water[i].flowX, 0.0f);
    ASSERT_EQ(hm_water[i].flowZ, 0.0f);
  }
  // Dry land: both flows are cut every step, so the foam settles where 0.2 + 0.75 f = f.
  hm_clear();
  for (int i = 0; i < 200; ++i) hm_simulate_water(0.05f);
  EXPECT_NEAR(hm_water[12345].foam, 0.6f, 1e-5f);
  // dt = 0 moves no water.
  random_wet_world(5);
  const std::vector<WaterCell> before(hm_water, hm_water + HMAP_CELLS);
  hm_simulate_water(0.0f);
  for (int i = 0; i < HMAP_CELLS; i += 7) ASSERT_EQ(hm_water[i].depth, before[i].depth);
}

TEST_F(WorldWater, conserves_water_and_keeps_depths_valid) {
  random_wet_world(11);
  const double start = total_water();
  for (int step = 0; step < 500; ++step) hm_simulate_water(0.05f);
  EXPECT_LE(std::fabs(total_water() - start) / start, 1e-5);
  for (const WaterCell& w : hm_water) {
    ASSERT_GE(w.depth, 0.0f);
    ASSERT_GE(w.foam, 0.0f);
    ASSERT_LE(w.foam, 1.0f);
  }
}

// Bit-identical to the plain sweep after hundreds of steps, seams, edge cells and dry land included, with
// sixteen and eight lanes (where the processor has them) and with four.
TEST_F(WorldWater, fast_step_matches_the_plain_sweep) {
  const struct {
    u64 seed;
    int lanes;
  } runs[] = {{21u, 16}, {22u, 8}, {24u, 4}};
  for (const auto& [seed, lanes] : runs) {
    hm_water_limit_lanes(lanes);
    random_wet_world(seed);
    dry_blocks();
    const WaterState start;
    for (int step = 0; step < 300; ++step) reference_simulate_water(0.05f);
    const WaterState expected;
    start.restore();
    for (int step = 0; step < 300; ++step) hm_simulate_water(0.05f);
    const WaterState got;
    EXPECT_EQ(first_difference(expected, got), -1) << "seed " << seed;
    EXPECT_TRUE(expected == got) << "seed " << seed;
  }
  hm_water_limit_lanes(16);
  // Large steps: the smoothing replaces the flows, damping and decay reach 0.
  random_wet_world(23);
  const WaterState start;
  reference_simulate_water(12.0f);
  const WaterState expected;
  start.restore();
  hm_simulate_water(12.0f);
  EXPECT_TRUE(expected == WaterState());
}
