// Grid core: wraps, clearing, range and recentring, relaxation, land depth, normals and the object edits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/rnd.h"
#include "world/hmUpcalls.h"
#include "world/hmap.h"

namespace {

// Exercises the periodic 256 by 256 grid by writing cells directly, calling the function under
// test and comparing what it left behind, often to the exact float. The height, target, water and
// ground arrays are globals shared by the tests, so the fixture clears them before each one, and a
// test clears them again between independent scenarios. Land edits write only hm_target_height;
// relaxation then moves hm_height toward it, which is why the two are checked separately. Water
// edits act on the depth at once.
class WorldGrid : public ::testing::Test {
 protected:
  void SetUp() override { hm_clear(); }
};

// Comparing bit patterns is stricter than comparing floats: it tells -0 from +0 and allows no
// rounding difference.
u32 bits_of(float f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}

}  // namespace

TEST(world_wrap, positions_and_offsets) {
  // Positions land in [0, 256) and centred values in (-128, 128], so both 128 and -128 give 128.
  // For -300, adding 512 gives the position 212, and 212 - 256 gives the centred -44.
  struct Case {
    float in, pos, centered;
  } cases[] = {{-1.0f, 255.0f, -1.0f},   {256.0f, 0.0f, 0.0f},     {128.0f, 128.0f, 128.0f},
               {-128.0f, 128.0f, 128.0f}, {129.0f, 129.0f, -127.0f}, {-129.0f, 127.0f, 127.0f},
               {300.5f, 44.5f, 44.5f},   {3.25f, 3.25f, 3.25f},     {-300.0f, 212.0f, -44.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(wrap_pos(c.in), c.pos) << c.in;
    EXPECT_EQ(wrap_centered(c.in), c.centered) << c.in;
  }
  // A result of exactly 256 would index one column past the grid.
  EXPECT_LT(wrap_pos(255.9999f), 256.0f);

  const float4 p(-1.0f, 7.0f, 260.0f, 1.0f);
  // Only x and z wrap; the height in y and the w component pass through.
  const float4 w = wrap_pos(p);
  EXPECT_EQ(w.getX(), 255.0f);
  EXPECT_EQ(w.getY(), 7.0f);
  EXPECT_EQ(w.getZ(), 4.0f);
  EXPECT_EQ(w.getW(), 1.0f);
  // The offset is what must be added to reach the wrapped position: -1 + 256 = 255 and 260 - 256 =
  // 4. Zeros in y and w keep the sum from touching them.
  const float4 o = wrap_offset(p);
  EXPECT_EQ(o.getX(), 256.0f);
  EXPECT_EQ(o.getY(), 0.0f);
  EXPECT_EQ(o.getZ(), -256.0f);
  EXPECT_EQ(o.getW(), 0.0f);

  // Across the seam the nearest copy lies on the reference's side.
  const float4 n = wrap_near(float4(250.0f, 1.0f, 3.0f, 1.0f), float4(2.0f, 0.0f, 254.0f, 1.0f));
  // 250 is 248 away from 2 but 250 - 256 = -6 is only 8 away; likewise z = 3 becomes 259 beside
  // 254.
  EXPECT_EQ(n.getX(), -6.0f);
  EXPECT_EQ(n.getZ(), 259.0f);
  // wrap_near_view takes its reference from this global, so the same point must give the same x.
  view_center = float4(2.0f, 0.0f, 254.0f, 1.0f);
  EXPECT_EQ(wrap_near_view(float4(250.0f, 1.0f, 3.0f, 1.0f)).getX(), -6.0f);
}

TEST_F(WorldGrid, clear_range_and_recenter) {
  // An odd stride makes the samples drift through the columns instead of staying in one.
  for (int i = 0; i < HMAP_CELLS; i += 997) {
    EXPECT_EQ(hm_ground[i].color, 0xFF808080u);
    EXPECT_EQ(hm_ground[i].overlayColor, 0u);
    EXPECT_EQ(hm_ground[i].bits, 1u);
    EXPECT_EQ(hm_height[i], 0.0f);
    EXPECT_EQ(hm_water[i].depth, 0.0f);
  }
  float lo, hi;
  hm_height_range(&lo, &hi);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 0.0f);

  Rnd r{7};
  for (int i = 0; i < HMAP_CELLS; ++i) hm_height[i] = 2.0f + 8.0f * r.uniform();
  // The random fill need not reach its ends, so two cells pin the range to exactly 2 to 10.
  hm_height[123] = 2.0f;
  hm_height[40000] = 10.0f;
  for (int i = 0; i < HMAP_CELLS; ++i) hm_target_height[i] = 77.0f;
  // The result is half the span, (10 - 2) / 2 = 4, not the shift, which is the midpoint 6.
  EXPECT_EQ(hm_recenter(), 4.0f);
  hm_height_range(&lo, &hi);
  EXPECT_EQ(lo, -4.0f);
  EXPECT_EQ(hi, 4.0f);
  // Recentring leaves the targets alone, so a caller that relaxes afterwards must deal with them
  // itself.
  EXPECT_EQ(hm_target_height[5], 77.0f);
}

// At 0.05 a difference of 10 moves by 10 * 0.01 + 0.05 = 0.15, while 0.03 is less than its step
// and is reached exactly. A group of four is skipped only when all its differences are below
// 0.001; one larger difference makes the whole group move.
TEST_F(WorldGrid, relaxation_steps_within_groups_of_four) {
  struct Case {
    const char* name;
    float diff[8];  // target - height for cells 0..7 (two groups)
    int ticks;
    float expected[8];  // height after the ticks; heights start at 0
  } cases[] = {
      {"large rise", {10, 0, 0, 0, 0, 0, 0, 0}, 1, {10 * (0.2f * 0.05f) + 0.05f, 0, 0, 0, 0, 0, 0, 0}},
      {"large fall", {-10, 0, 0, 0, 0, 0, 0, 0}, 1, {-(10 * (0.2f * 0.05f) + 0.05f), 0, 0, 0, 0, 0, 0, 0}},
      {"short step lands exactly", {0.03f, 0, 0, 0, 0, 0, 0, 0}, 1, {0.03f, 0, 0, 0, 0, 0, 0, 0}},
      {"settled group stays", {0.0005f, 0, 0, 0, 0, 0, 0, 0}, 1000, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"moving neighbour pulls it in", {0.0005f, 0, 0, 0.01f, 0, 0, 0, 0}, 1, {0.0005f, 0, 0, 0.01f, 0, 0, 0, 0}},
      {"next group does not", {0, 0, 0, 0.0005f, 0.01f, 0, 0, 0}, 1, {0, 0, 0, 0, 0.01f, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    hm_clear();
    for (int i = 0; i < 8; ++i) hm_target_height[i] = c.diff[i];
    // A thousand ticks would expose a settled group that creeps by tiny amounts.
    for (int t = 0; t < c.ticks; ++t) hm_relax_heights(0.05f);
    // The expected values are written as the same float expression as the step, since another
    // order of operations could round differently.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bits_of(hm_height[i]), bits_of(c.expected[i])) << c.name << " cell " << i;
  }
}

TEST_F(WorldGrid, relaxation_into_a_buffer_matches_the_step_without_skipping) {
  Rnd r{99};
  for (int i = 0; i < HMAP_CELLS; ++i) {
    hm_height[i] = 20.0f * r.uniformSigned();
    const float scale = (r.next() & 1) ? 0.0008f : 5.0f;  // some groups settled, most not
    hm_target_height[i] = hm_height[i] + scale * r.uniformSigned();
  }
  std::vector<float> out(HMAP_CELLS), before(hm_height, hm_height + HMAP_CELLS);
  hm_relax_heights_to(out.data(), 0.0f);
  EXPECT_EQ(0, std::memcmp(out.data(), hm_height, sizeof hm_height));

  // The buffer version must run first: hm_relax_heights overwrites the heights that both take as
  // input.
  hm_relax_heights_to(out.data(), 0.05f);
  hm_relax_heights(0.05f);
  int settledGroups = 0;
  for (int g = 0; g < HMAP_CELLS; g += 4) {
    bool settled = true;
    for (int k = 0; k < 4; ++k) settled &= std::fabs(hm_target_height[g + k] - before[g + k]) < 0.001f;
    settledGroups += settled;
    for (int k = 0; k < 4; ++k) {
      // The two versions differ only in settled groups, where the in-place one keeps the old
      // height.
      const float expected = settled ? before[g + k] : out[g + k];
      ASSERT_EQ(bits_of(hm_height[g + k]), bits_of(expected)) << "cell " << g + k;
      // Never past the target.
      ASSERT_LE(std::fabs(hm_target_height[g + k] - hm_height[g + k]), std::fabs(hm_target_height[g + k] - before[g + k]));
    }
  }
  // Guards against an empty check. A cell gets the small scale half the time, so about one group
  // in sixteen is surely settled.
  EXPECT_GT(settledGroups, 0);
}

TEST_F(WorldGrid, land_depth_finds_the_highest_surface_under_the_footprint) {
  for (float& h : hm_height) h = 2.0f;
  // The result is the surface height minus the position's y, 2 - 0.5 = 1.5, and on flat land the
  // half size makes no difference.
  for (float hs : {0.0f, 0.5f, 3.0f}) EXPECT_EQ(hm_land_depth(float4(17.3f, 0.5f, 200.8f, 1.0f), hs, false), 1.5f);

  // A spike at an interior lattice point that no corner or edge reads.
  hm_clear();
  hm_height_at(100, 100) = 10.0f;
  // The footprint runs from 97.3 to 103.3 in x and so contains the spike: 10 - 1 = 9.
  EXPECT_EQ(hm_land_depth(float4(100.3f, 1.0f, 100.6f, 1.0f), 3.0f, false), 9.0f);
  // With no extent, the spike counts by its bilinear weight: 10 * 0.7 * 0.4 - 1 = 1.8.
  EXPECT_NEAR(hm_land_depth(float4(100.3f, 1.0f, 100.6f, 1.0f), 0.0f, false), 1.8f, 1e-5f);

  // The footprint wraps: x = 255.5 +- 1 reads columns 254, 255, 0 and 1 only.
  hm_clear();
  for (int z = 8; z <= 12; ++z) hm_height_at(1, z) = 10.0f;
  // The right edge at 256.5 lies midway between column 0 at height 0 and column 1 at 10, hence 5.
  // The wall covers all rows the footprint needs, so z has no influence.
  EXPECT_EQ(hm_land_depth(float4(255.5f, 0.0f, 10.5f, 1.0f), 1.0f, false), 5.0f);
  hm_clear();
  for (int z = 8; z <= 12; ++z) hm_height_at(253, z) = 10.0f;
  EXPECT_EQ(hm_land_depth(float4(255.5f, 0.0f, 10.5f, 1.0f), 1.0f, false), 0.0f);

  // A point: the bilinear surface.
  hm_clear();
  hm_height_at(10, 10) = 1.0f;
  hm_height_at(11, 10) = 2.0f;
  hm_height_at(10, 11) = 3.0f;
  hm_height_at(11, 11) = 5.0f;
  // Along x the two rows give 1.25 and 3.5, and halfway between them in z is 2.375.
  EXPECT_EQ(hm_land_depth(float4(10.25f, 0.0f, 10.5f, 1.0f), 0.0f, false), 2.375f);

  // Water counts only when asked for.
  hm_clear();
  for (WaterCell& w : hm_water) w.depth = 2.0f;
  // Water stands on the land: 0 + 2 - 1 = 1. Without it the result is negative, meaning the point
  // is above the ground.
  EXPECT_EQ(hm_land_depth(float4(40.5f, 1.0f, 40.5f, 1.0f), 1.0f, true), 1.0f);
  EXPECT_EQ(hm_land_depth(float4(40.5f, 1.0f, 40.5f, 1.0f), 1.0f, false), -1.0f);
}

TEST_F(WorldGrid, ground_normal_and_water_everywhere) {
  float4 n = hm_ground_normal(30.4f, 60.6f);
  EXPECT_EQ(n.getX(), 0.0f);
  EXPECT_EQ(n.getY(), 1.0f);
  EXPECT_EQ(n.getZ(), 0.0f);
  EXPECT_EQ(n.getW(), 0.0f);
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) hm_height_at(x, z) = float(x);
  n = hm_ground_normal(30.4f, 60.6f);  // the cell (30, 61); the slope rises toward +x
  // A rise of 1 per cell gives (-1, 1, 0) before normalising. The ramp's drop from 255 to 0 at the
  // seam is far from this cell.
  EXPECT_FLOAT_EQ(n.getX(), -std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(n.getY(), std::sqrt(0.5f));
  EXPECT_EQ(n.getZ(), 0.0f);

  hm_add_water_everywhere(1.5f);
  hm_add_water_everywhere(-0.5f);  // no clamping: callers decide
  EXPECT_EQ(hm_water[0].depth, 1.0f);
  EXPECT_EQ(hm_water[HMAP_CELLS - 1].depth, 1.0f);
}

TEST_F(WorldGrid, edits_change_cells_strictly_inside_their_disc) {
  // x = z = 0.5, r = 1: the four cells around the centre, each at squared distance 0.5.
  hm_add_water_disc(float4(0.5f, 0.0f, 0.5f, 1.0f), 1.0f, 1.0f);
  int wet = 0;
  for (const WaterCell& w : hm_water) wet += w.depth > 0.0f;
  EXPECT_EQ(wet, 4);
  // The amount fades with squared distance: 1 - 0.5 / 1 = 0.5 of it arrives here.
  EXPECT_EQ(hm_water[hm_index(1, 1)].depth, 0.5f);

  // At x = 255.9 the disc reaches column 0.
  hm_clear();
  hm_add_water_disc(float4(255.9f, 0.0f, 10.0f, 1.0f), 1.0f, 1.0f);
  EXPECT_GT(hm_water[hm_index(0, 10)].depth, 0.0f);
  EXPECT_GT(hm_water[hm_index(255, 10)].depth, 0.0f);
  // Column 0 is 0.1 away across the seam, but one row further the squared distance is 1.01,
  // outside the radius.
  EXPECT_EQ(hm_water[hm_index(0, 11)].depth, 0.0f);

  // Radius 0: nothing.
  hm_clear();
  // The centre lies exactly on cell (5, 5), the one cell that an inclusive distance test would
  // still change.
  hm_add_water_disc(float4(5.0f, 0.0f, 5.0f, 1.0f), 0.0f, 1.0f);
  hm_scorch(float4(5.0f, 0.0f, 5.0f, 1.0f), 0.0f);
  hm_raise_land(float4(5.0f, 0.0f, 5.0f, 1.0f), 0.0f, 1.0f);
  EXPECT_EQ(hm_water[hm_index(5, 5)].depth, 0.0f);
  EXPECT_EQ(hm_ground[hm_index(5, 5)].overlayColor, 0u);
  EXPECT_EQ(hm_target_height[hm_index(5, 5)], 0.0f);

  // Sinks never leave negative depths; a huge one empties the disc.
  for (WaterCell& w : hm_water) w.depth = 1.0f;
  hm_add_water_disc(float4(50.0f, 0.0f, 50.0f, 1.0f), 3.0f, -0.5f);
  EXPECT_EQ(hm_water[hm_index(50, 50)].depth, 0.5f);
  hm_add_water_disc(float4(50.0f, 0.0f, 50.0f, 1.0f), 3.0f, -1e9f);
  EXPECT_EQ(hm_water[hm_index(50, 50)].depth, 0.0f);
  // Squared distance 8 is inside 9, so this cell is emptied, while (53, 50) at exactly 9 keeps its
  // water.
  EXPECT_EQ(hm_water[hm_index(52, 52)].depth, 0.0f);
  EXPECT_EQ(hm_water[hm_index(53, 50)].depth, 1.0f);

  // A water ball: a hemisphere.
  hm_clear();
  hm_add_water_ball(float4(20.0f, 0.0f, 20.0f, 1.0f), 5.0f);
  EXPECT_EQ(hm_water[hm_index(20, 20)].depth, 5.0f);
  EXPECT_EQ(hm_water[hm_index(23, 24)].depth, 0.0f);  // on the rim: not inside

  // Raising land moves only the targets: r * k at the centre.
  hm_raise_land(float4(100.0f, 0.0f, 100.0f, 1.0f), 10.0f, 0.5f);
  EXPECT_EQ(hm_target_height[hm_index(100, 100)], 5.0f);
  EXPECT_EQ(hm_target_height[hm_index(110, 100)], 0.0f);
  EXPECT_EQ(hm_height[hm_index(100, 100)], 0.0f);
}

TEST_F(WorldGrid, scorch_marks_dry_ground_and_boils_water) {
  hm_ground[hm_index(12, 10)].setMark(MARK_KEEP_OVERLAY);
  hm_water[hm_index(9, 10)].depth = 5.0f;
  // With the centre at x = 10.5, cell 10 is 0.5 away and cells 9 and 12 are both 1.5 away, so the
  // wet and the dry cell differ only in their water and mark.
  hm_scorch(float4(10.5f, 0.0f, 10.0f, 1.0f), 2.0f);
  // Weight 1 - 0.25/4 near the centre: dark overlay and the scorch mark.
  const GroundCell& near = hm_ground[hm_index(10, 10)];
  EXPECT_EQ(near.mark(), MARK_SCORCHED);
  // The weight 0.9375 scales both parts: 255 * 0.9375 rounds to 0xEF for alpha and 25.5 * 0.9375
  // to 0x18 for the grey.
  EXPECT_EQ(near.overlayColor, 0xEF181818u);
  // Weight below 0.5: blended, mark kept.
  const GroundCell& far = hm_ground[hm_index(12, 10)];
  // Here the weight is 1 - 2.25 / 4 = 0.4375, giving alpha 112 and grey 11.
  EXPECT_EQ(far.overlayColor, 0x700B0B0Bu);
  EXPECT_EQ(far.mark(), MARK_KEEP_OVERLAY);
  // A wet cell loses at most sqrt(r^2 - d^2) of water and keeps its ground.
  EXPECT_FLOAT_EQ(hm_water[hm_index(9, 10)].depth, 5.0f - std::sqrt(4.0f - 2.25f));
  EXPECT_EQ(hm_ground[hm_index(9, 10)].overlayColor, 0u);

  // At the centre of a dry cell: 0.1 * 255 = 25.5 rounds to the even 26.
  hm_clear();
  hm_scorch(float4(30.0f, 0.0f, 30.0f, 1.0f), 2.0f);
  EXPECT_EQ(hm_ground[hm_index(30, 30)].overlayColor, 0xFF1A1A1Au);
  EXPECT_EQ(hm_ground[hm_index(30, 30)].mark(), MARK_SCORCHED);
}

TEST(world_loading_screen, takes_messages_below_256_characters) {
  show_loading_screen("Calculating erosion", 0.5f);
  // A null message is accepted, here together with a negative progress value.
  show_loading_screen(nullptr, -1.0f);
  const std::string longest(255, 'x'), tooLong(256, 'x');
  show_loading_screen(longest.c_str(), -1.0f);
  // The call ends the process, so it runs in a child whose exit code and error output are matched.
  EXPECT_EXIT(show_loading_screen(tooLong.c_str(), -1.0f), testing::ExitedWithCode(100), "l<BS");
}
