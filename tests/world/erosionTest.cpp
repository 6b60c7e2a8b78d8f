// Droplet erosion: flat land, a forced droplet in a pit, and the fast loop against the plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/rnd.h"
#include "tests/world/erosionReference.h"
#include "tests/world/worldTestUtil.h"
#include "world/hmErosion.h"
#include "world/hmGen.h"
#include "world/hmNoise.h"
#include "world/hmap.h"

namespace {

const ErosionParams GAME_PARAMS(0.1f, 0.001f, 0.9f, 0.9f, 0.1f, 0.05f, 20.0f, 2.0f, float4(1.0f, 0.8f, 0.4f, 0.2f));

// A state from which the next two outputs have the low bytes x, then z.
u64 state_starting_droplet_at(int x, int z) {
  // The first output is fixed with x in its low byte, and low is varied until the second output
  // ends in z, about one try in 256. The probe is a copy, so the returned state has not yet made
  // either draw.
  for (u32 low = 0;; ++low) {
    Rnd r{state_before_output(u32(x) | 0x12345600u, low)};
    Rnd probe = r;
    probe.next();
    if ((probe.next() & 255) == u32(z)) return r.state;
  }
}

// Copies heights and ground when constructed; restore writes both back. Water, materials and the
// generator state are not included, so a test that replays a run must reset game_rnd itself.
struct Snapshot {
  std::vector<float> height;
  std::vector<GroundCell> ground;
  Snapshot() : height(hm_height, hm_height + HMAP_CELLS), ground(hm_ground, hm_ground + HMAP_CELLS) {}
  void restore() const {
    std::memcpy(hm_height, height.data(), sizeof hm_height);
    std::memcpy(hm_ground, ground.data(), sizeof hm_ground);
  }
};

}  // namespace

TEST(world_erosion, flat_land_changes_nothing) {
  struct Case {
    const char* name;
    int mark;
    u32 overlay;
  } cases[] = {{"plain", 0, 0}, {"scorched", MARK_SCORCHED, 0xFF1A1A1Au}, {"kept overlay", MARK_KEEP_OVERLAY, 0xFF202020u}};
  for (const Case& c : cases) {
    hm_clear();
    for (int i = 0; i < HMAP_CELLS; ++i) {
      hm_height[i] = 3.0f;
      hm_ground[i].setOverlay(c.overlay, c.mark);
    }
    const Snapshot before;
    game_rnd.state = 99;
    // A copy from before the run, from which the draws are counted afterwards.
    const Rnd start = game_rnd;
    testing::internal::CaptureStdout();
    const ErosionStats stats = hm_erode(500, &GAME_PARAMS);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::memcmp(before.height.data(), hm_height, sizeof hm_height), 0) << c.name;
    EXPECT_EQ(std::memcmp(before.ground.data(), hm_ground, sizeof hm_ground), 0) << c.name;
    // Two draws for the start and one random direction per droplet.
    EXPECT_EQ(draws_between(start, game_rnd, 2000), 1500) << c.name;
    // Bilinear weights do not sum to exactly 1 in float, so a few droplets creep on without any effect.
    EXPECT_LT(stats.steps, 100u);
    // Each droplet starts at rest on level ground and so needs one random direction. One that
    // creeps on keeps part of its direction through inertia and needs no second.
    EXPECT_EQ(stats.randomDirections, 500u);
    EXPECT_NE(log.find("computed     500 erosion droplets in "), std::string::npos) << log;
    EXPECT_NE(log.find(" average path length, 0 long paths cut, 500 random directions picked"), std::string::npos) << log;
    // A run too short for the timer must not print an infinite rate.
    EXPECT_EQ(log.find("inf"), std::string::npos) << log;
  }
}

TEST(world_erosion, rates_stay_finite_without_droplets) {
  hm_clear();
  testing::internal::CaptureStdout();
  // With no droplets, both the rate and the average path length would divide by zero.
  hm_erode(0, &GAME_PARAMS);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("computed       0 erosion droplets in "), std::string::npos) << log;
  EXPECT_NE(log.find(" ms, 0 droplets/s\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  0.00 average path length, 0 long paths cut, 0 random directions picked\n"), std::string::npos)
      << log;
}

TEST(world_erosion, droplet_in_a_pit_erodes_the_slope_and_fills_the_bottom) {
  hm_clear();
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      const float dx = float(x - 100), dz = float(z - 100);
      // A cone rising 0.6 a cell around (100, 100), tilted by 0.01 a cell in x. The tilt is too
      // weak to move the lowest point, which stays at (100, 100) with height 1.
      hm_height_at(x, z) = 0.6f * std::sqrt(dx * dx + dz * dz) + 0.01f * float(x);
      hm_ground[hm_index(x, z)].setOverlay(0xFF101010u, MARK_KEEP_OVERLAY);
    }
  const Snapshot before;
  // Ten cells east of the bottom, at height 6 + 1.1 = 7.1, so the droplet runs west down the
  // slope.
  game_rnd.state = state_starting_droplet_at(110, 100);
  const ErosionStats stats = hm_erode(1, &GAME_PARAMS);
  EXPECT_GT(stats.steps, 5u);

  int lowered = 0, raisedKeepingOverlay = 0, recoloured = 0;
  for (int i = 0; i < HMAP_CELLS; ++i) {
    const GroundCell& g = hm_ground[i];
    if (hm_height[i] < before.height[i]) {
      ++lowered;
      EXPECT_EQ(g.overlayColor, 0u) << i;  // erosion clears every overlay, mark 1 included
      EXPECT_EQ(g.mark(), 0) << i;
    }
    // A cell that was eroded and later refilled above its old height has lost its overlay, so this
    // counts only cells that received deposits without any erosion.
    if (hm_height[i] > before.height[i] && g.overlayColor == 0xFF101010u) ++raisedKeepingOverlay;
    recoloured += g.color != before.ground[i].color;
  }
  EXPECT_GT(lowered, 4);
  EXPECT_GT(raisedKeepingOverlay, 0);  // deposits keep a mark-1 overlay
  EXPECT_GT(hm_height_at(100, 100), before.height[hm_index(100, 100)]);  // the pit fills
  EXPECT_GT(recoloured, 0);
}

TEST(world_erosion, fast_loop_matches_the_plain_one) {
  for (u64 seed : {0x1234u, 0xABCDEFu}) {
    game_rnd.state = seed;
    hm_clear();
    hm_noise_init();
    hm_basic_rock(nullptr, 1, 0.0f, 15.0f, 255, 0.5f);
    hm_cellular_hills(8, 0.0f, 20.0f, 1.0f);
    // A generator of its own, so that placing the marks leaves game_rnd alone. The second draw
    // happens only for the one cell in seven or so that gets an overlay, with mark 0, 1 or 2.
    Rnd marks{seed};
    for (GroundCell& g : hm_ground)
      if (marks.next() % 7 == 0) g.setOverlay(0xFF1A1A1Au, int(marks.next() % 3));
    // Both loops must start from the same land and generator state: the plain one runs first, its
    // result is kept in want and rndWant, then everything is put back for the fast one.
    const Snapshot start;
    const Rnd rndStart = game_rnd;
    const ErosionStats expected = reference_erode(20000, &GAME_PARAMS);
    const Snapshot want;
    const Rnd rndWant = game_rnd;
    start.restore();
    game_rnd = rndStart;
    testing::internal::CaptureStdout();
    const ErosionStats got = hm_erode(20000, &GAME_PARAMS);
    testing::internal::GetCapturedStdout();
    // Compared as bytes, so a difference in the last bit of one float fails. A faster loop
    // therefore has to keep the order of the float operations too.
    EXPECT_EQ(std::memcmp(want.height.data(), hm_height, sizeof hm_height), 0) << seed;
    EXPECT_EQ(std::memcmp(want.ground.data(), hm_ground, sizeof hm_ground), 0) << seed;
    EXPECT_EQ(game_rnd.state, rndWant.state);
    // Two draws for each start plus one for each random direction; any other draw in the loop
    // would show here.
    EXPECT_EQ(draws_between(rndStart, game_rnd, 100000), long(2 * 20000 + got.randomDirections));
    EXPECT_EQ(got.steps, expected.steps);
    EXPECT_EQ(got.randomDirections, expected.randomDirections);
  }
}
