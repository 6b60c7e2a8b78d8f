// The per-tick advection of foam and texture coordinates, and the re-seeding of the coordinate sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/rnd.h"
#include "tests/world/worldTestUtil.h"
#include "world/hmUpcalls.h"
#include "world/hmWater.h"
#include "world/hmap.h"

TEST(world_water_surface, still_water_copies_and_averages) {
  hm_clear();
  for (int i = 0; i < HMAP_CELLS; ++i) {
    hm_water[i].foam = 0.25f;
    hm_water_prev[i].foam = 0.75f;
    hm_water_uv[hm_water_uv_sel][i] = float4(float(i), 1.0f, 2.0f, 3.0f);
  }
  cfg_gfx_quality = 1;
  hm_water_uv_phase = 5;
  hm_dirty = false;
  const int readSel = hm_water_uv_sel;
  hm_update_water_surface(0.05f);
  EXPECT_NE(hm_water_uv_sel, readSel);
  EXPECT_TRUE(hm_dirty);
  EXPECT_EQ(hm_water_uv_phase, 6);
  EXPECT_EQ(std::memcmp(hm_water_uv[0], hm_water_uv[1], sizeof hm_water_uv[0]), 0);
  EXPECT_EQ(hm_water[300].foam, 0.5f);
}

TEST(world_water_surface, sets_are_reseeded_every_twenty_ticks) {
  hm_clear();
  cfg_gfx_quality = 1;
  hm_water_uv_phase = 18;
  view_center = float4(10.7f, 0.0f, -0.7f, 1.0f);  // camera cell (11, -1)
  std::memset(hm_water_uv, 0, sizeof hm_water_uv);
  Rnd before = game_rnd;
  hm_update_water_surface(0.05f);  // phase 19
  EXPECT_EQ(draws_between(before, game_rnd, 10), 0);
  before = game_rnd;
  Rnd expected = game_rnd;
  hm_update_water_surface(0.05f);  // phase 20: set 0 re-seeded
  EXPECT_EQ(draws_between(before, game_rnd, 10), 3);
  const float angle = expected.uniform() * 6.2831855f, a = expected.uniform() * 256.0f, b = expected.uniform() * 256.0f;
  // Cell (0, 0) is measured from the seam 128 cells from the camera: (117, 129).
  const float4 uv = hm_water_uv[hm_water_uv_sel][0];
  EXPECT_FLOAT_EQ(uv.getX(), 117.0f * std::cos(angle) + 129.0f * std::sin(angle) + a);
  EXPECT_FLOAT_EQ(uv.getY(), -117.0f * std::sin(angle) + 129.0f * std::cos(angle) + b);
  EXPECT_EQ(uv.getZ(), 0.0f);
  EXPECT_EQ(uv.getW(), 0.0f);

  for (int t = 21; t < 40; ++t) hm_update_water_surface(0.05f);
  before = game_rnd;
  hm_update_water_surface(0.05f);  // phase 40: set 1 re-seeded, phase back to 0
  EXPECT_EQ(draws_between(before, game_rnd, 10), 3);
  EXPECT_EQ(hm_water_uv_phase, 0);
  EXPECT_NE(hm_water_uv[hm_water_uv_sel][0].getZ(), 0.0f);

  // Low quality: only the foam moves.
  cfg_gfx_quality = 0;
  hm_water_uv_phase = 19;
  before = game_rnd;
  hm_update_water_surface(0.05f);
  EXPECT_EQ(hm_water_uv_phase, 19);
  EXPECT_EQ(draws_between(before, game_rnd, 10), 0);
  cfg_gfx_quality = 1;
}

// A flow that is no number displaces nothing: the sets are copied and the foam takes the plain mean.
TEST(world_water_surface, a_flow_that_is_no_number_moves_nothing) {
  hm_clear();
  cfg_gfx_quality = 1;
  hm_water_uv_phase = 5;
  for (int i = 0; i < HMAP_CELLS; ++i) {
    hm_water[i].flowX = NAN;
    hm_water[i].flowZ = INFINITY;
    hm_water[i].foam = 0.25f;
    hm_water_prev[i].foam = 0.75f;
    hm_water_uv[hm_water_uv_sel][i] = float4(float(i % 256), float(i / 256), 2.0f, 3.0f);
  }
  hm_update_water_surface(0.05f);
  const float4 uv = hm_water_uv[hm_water_uv_sel][hm_index(7, 9)];
  EXPECT_EQ(uv.getX(), 7.0f);
  EXPECT_EQ(uv.getY(), 9.0f);
  EXPECT_EQ(hm_water[hm_index(7, 9)].foam, 0.5f);
}
