// Droplet erosion's step limit: a droplet that never has to climb is cut at 1024 steps, and the log names it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/rnd.h"
#include "tests/world/worldTestUtil.h"
#include "world/hmErosion.h"
#include "world/hmap.h"

namespace {

const ErosionParams GAME_PARAMS(0.1f, 0.001f, 0.9f, 0.9f, 0.1f, 0.05f, 20.0f, 2.0f, float4(1.0f, 0.8f, 0.4f, 0.2f));

// A state whose outputs have the low bytes x0, z0, x1, z1 ...: the starts of droplets that draw nothing else.
u64 state_starting_droplets_at(const std::vector<std::pair<int, int>>& starts) {
  for (u32 low = 0;; ++low) {
    Rnd r{state_before_output(u32(starts[0].first) | 0x12345600u, low)};
    Rnd probe = r;
    bool match = true;
    for (size_t i = 0; i < starts.size() && match; ++i) {
      match = (probe.next() & 255) == u32(starts[i].first);
      match = match && (probe.next() & 255) == u32(starts[i].second);
    }
    if (match) return r.state;
  }
}

// A groove that winds around the world 16 times in x while it climbs once in z, one strand every 16 rows: it
// falls 0.5 a cell along its length, so a droplet in it descends for 4,096 cells without ever climbing. The
// strand through (0, 100) is the start of the descent.
void helical_groove() {
  hm_clear();
  for (int z = 0; z < HMAP_SIZE; z++)
    for (int x = 0; x < HMAP_SIZE; x++) {
      const double q = std::fmod(z - 100 - x / 16.0 + 512.0, 256.0);
      const double strand = std::round(q / 16.0), across = q - 16.0 * strand;
      const int turn = int(strand) & 15;
      hm_height_at(x, z) = float(-0.5 * (x + 256.0 * turn) + 0.05 * across * across);
    }
}

TEST(world_erosion, a_droplet_that_never_climbs_is_cut_at_1024_steps) {
  helical_groove();
  // Droplet 0 starts in a pit and ends at once; droplet 1 starts at the head of the groove.
  hm_height_at(128, 50) -= 50.0f;
  game_rnd.state = state_starting_droplets_at({{128, 50}, {0, 100}});
  testing::internal::CaptureStdout();
  const ErosionStats stats = hm_erode(2, &GAME_PARAMS);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(stats.steps, 1024u);
  EXPECT_EQ(stats.pathsCut, 1u);
  EXPECT_EQ(stats.randomDirections, 0u);
  EXPECT_NE(log.find("droplet #1 path is too long!\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("droplet #0 path"), std::string::npos) << log;
  EXPECT_NE(log.find("  512.00 average path length, 1 long paths cut, 0 random directions picked"), std::string::npos)
      << log;
}

}  // namespace
