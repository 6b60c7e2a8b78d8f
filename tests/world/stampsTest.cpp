// Terrain stamps: template data, building placement, craters and fault lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/rnd.h"
#include "tests/world/worldTestUtil.h"
#include "world/hmNoise.h"
#include "world/hmStamps.h"
#include "world/hmap.h"

namespace {

class WorldStamps : public ::testing::Test {
 protected:
  void SetUp() override { hm_clear(); }
};

// Every gradient +1: the fault curve then stays close to the centre line.
void flat_gradients() {
  std::memset(noise_perm, 0, sizeof noise_perm);
}

float falloff(float along, float across) {
  const float ea = along / 64.0f, ec = across / 128.0f;
  const float inner = 1.0f - (ea * ea + ec * ec);
  return inner * inner * (3.0f - 2.0f * inner);
}

}  // namespace

TEST(world_templates, tables_are_complete_and_well_formed) {
  const int sizes[4][2] = {{18, 18}, {4, 4}, {4, 10}, {10, 4}};
  for (int t = 0; t < 4; ++t) {
    const BuildingTemplate& T = building_templates[t];
    EXPECT_EQ(T.w, sizes[t][0]);
    EXPECT_EQ(T.h, sizes[t][1]);
    EXPECT_EQ(T.scale, 6.75f);
    ASSERT_EQ(std::strlen(T.heights), size_t((T.w + 1) * (T.h + 1))) << t;
    ASSERT_EQ(std::strlen(T.tiles), size_t(T.w * T.h)) << t;
    ASSERT_EQ(std::strlen(T.variants), size_t(T.w * T.h)) << t;
    for (const char* c = T.heights; *c; ++c) EXPECT_TRUE(*c >= '0' && *c <= '9') << t;
    for (const char* c = T.tiles; *c; ++c) EXPECT_TRUE(*c == '.' || (*c >= 'a' && *c <= 's')) << t;
    for (const char* c = T.variants; *c; ++c) EXPECT_TRUE(*c >= '0' && *c <= '7') << t;
  }
  // The first string row is the highest z.
  const BuildingTemplate& castle = building_templates[0];
  EXPECT_EQ(castle.tile(0, 0), 'b' - 'a');
  EXPECT_EQ(castle.tile(1, 0), 'c' - 'a');
  EXPECT_EQ(castle.tile(1, 17), 'd' - 'a');
  EXPECT_EQ(castle.tile(4, 0), -1);
  EXPECT_EQ(castle.variant(17, 0), 3);
  EXPECT_EQ(castle.cornerHeight(2, 2), 9.0f * 6.75f * 0.11111111f);
  EXPECT_EQ(castle.cornerHeight(0, 0), 0.0f);
}

TEST_F(WorldStamps, building_levels_its_footprint_and_marks_tiles) {
  struct Case {
    int sel, templ;
  } cases[] = {{-1, 0}, {0, 1}, {3, 1}, {6, 1}, {65535, 1}, {1, 2}, {2, 3}};
  for (const Case& c : cases) {
    hm_clear();
    for (int i = 0; i < HMAP_CELLS; ++i) hm_height[i] = 2.0f;
    for (GroundCell& g : hm_ground) g.setOverlay(0xFF111111u, MARK_SCORCHED);
    const BuildingTemplate& T = building_templates[c.templ];
    hm_stamp_building(100, 50, c.sel, hm_height, false);
    const int x0 = 100 - T.w / 2, z0 = 50 - T.h / 2;
    for (int i = 0; i <= T.h; ++i)
      for (int j = 0; j <= T.w; ++j)
        ASSERT_EQ(hm_height_at(x0 + j, z0 + i), float(2.0 + T.cornerHeight(j, i))) << c.sel;
    int tiles = 0;
    for (int i = 0; i < T.h; ++i)
      for (int j = 0; j < T.w; ++j) {
        const GroundCell& g = hm_ground[hm_index(x0 + j, z0 + i)];
        if (T.tile(j, i) < 0) {
          ASSERT_EQ(g.overlayColor, 0xFF111111u);  // '.' cells untouched
          continue;
        }
        ++tiles;
        ASSERT_EQ(g.landType(), LAND_BUILDING);
        ASSERT_EQ(g.overlayColor, 0u);
        ASSERT_EQ(g.mark(), 0);
        ASSERT_EQ(g.tileIndex(), T.tile(j, i));
        ASSERT_EQ(g.tileVariant(), T.variant(j, i));
        ASSERT_EQ(g.color, 0xFF808080u);
      }
    EXPECT_GT(tiles, 0);
    EXPECT_EQ(hm_height_at(x0 - 1, z0), 2.0f);
    EXPECT_EQ(hm_ground[hm_index(x0 - 1, z0)].landType(), LAND_ROCK);
  }
}

TEST_F(WorldStamps, building_wraps_and_takes_any_int_position) {
  hm_stamp_building(250, 10, 0, hm_height, false);  // template 1: columns 248..252
  EXPECT_EQ(hm_ground[hm_index(249, 9)].landType(), LAND_BUILDING);
  hm_clear();
  hm_stamp_building(254, 10, 2, hm_height, false);  // template 3, 10 wide: columns 249..2
  EXPECT_EQ(hm_ground[hm_index(1, 9)].landType(), LAND_BUILDING);
  EXPECT_EQ(hm_ground[hm_index(250, 9)].landType(), LAND_BUILDING);

  // Positions from raw 32-bit generator outputs land on the same cells as their low bytes.
  hm_clear();
  hm_stamp_building(int(0x80000005u), int(0xFFFFFF20u), 0, hm_height, false);
  std::vector<GroundCell> wrapped(hm_ground, hm_ground + HMAP_CELLS);
  hm_clear();
  hm_stamp_building(5, 0x20, 0, hm_height, false);
  EXPECT_EQ(std::memcmp(wrapped.data(), hm_ground, sizeof hm_ground), 0);
}

TEST_F(WorldStamps, castle_restamp_keeps_its_base) {
  Rnd r{8};
  for (float& h : hm_height) h = 10.0f * r.uniform();
  hm_stamp_building(60, 60, -1, hm_height, false);
  const std::vector<float> first(hm_height, hm_height + HMAP_CELLS);
  hm_stamp_building(60, 60, -1, hm_height, true);
  for (int i = 0; i < HMAP_CELLS; ++i)
    ASSERT_LE(std::fabs(hm_height[i] - first[i]), std::fabs(first[i]) * 1.2e-7f + 1e-6f) << i;
}

TEST_F(WorldStamps, crater_only_lowers_and_stays_in_its_square) {
  // On random terrain, in the open and across the seam (wrapped distances).
  const float centres[2][2] = {{100.3f, 200.7f}, {254.5f, 1.2f}};
  for (const auto& centre : centres) {
    Rnd r{12};
    for (float& h : hm_height) h = 5.0f * r.uniformSigned();
    const std::vector<float> before(hm_height, hm_height + HMAP_CELLS);
    hm_crater(hm_height, centre[0], centre[1], 12.0f, 0.8f);
    int lowered = 0;
    for (int z = 0; z < HMAP_SIZE; ++z)
      for (int x = 0; x < HMAP_SIZE; ++x) {
        const int i = hm_index(x, z);
        ASSERT_LE(hm_height[i], before[i]);
        if (hm_height[i] < before[i]) {
          ++lowered;
          ASSERT_LE(std::fabs(wrap_centered(float(x) - centre[0])), 24.0f) << x;
          ASSERT_LE(std::fabs(wrap_centered(float(z) - centre[1])), 24.0f) << z;
        }
      }
    EXPECT_GT(lowered, 100);
  }

  // On flat land the bowl's centre lies radius * depth below the mean.
  hm_clear();
  hm_crater(hm_height, 50.0f, 50.0f, 10.0f, 0.5f);
  EXPECT_EQ(hm_height_at(50, 50), -5.0f);

  // A radius that holds no cell takes the nearest cell as its mean.
  // (31, 40) is the nearest cell; from its height 3 the cone stays above the dry cell (30, 40).
  hm_clear();
  hm_height_at(31, 40) = 3.0f;
  hm_crater(hm_height, 30.6f, 40.5f, 0.4f, 1.0f);
  EXPECT_LT(hm_height_at(31, 40), 3.0f);
  EXPECT_GT(hm_height_at(31, 40), 2.0f);
  EXPECT_EQ(hm_height_at(30, 40), 0.0f);
}

TEST_F(WorldStamps, fault_line_raises_one_side_and_drops_the_other) {
  game_rnd.state = 17;
  hm_noise_init();
  flat_gradients();
  const ColorRamp ramp(float4(1.0f, 0.0f, 0.0f, 1.0f), float4(0.0f, 0.0f, 1.0f, 1.0f));
  const Rnd before = game_rnd;
  const float height = 10.0f, raise = 0.6f;
  hm_fault_line(&ramp, 2, 100.0f, 100.0f, 3.0f, 0.0f, height, raise, 255, hm_height);
  EXPECT_EQ(draws_between(before, game_rnd, 10), 1);

  const float base = (raise - 0.75f) * height;
  const float f40 = falloff(40.0f, 0.0f);
  EXPECT_EQ(hm_height_at(140, 100), f40 * base + f40 * (0.75f * height));   // + f * height * raise
  EXPECT_EQ(hm_height_at(60, 100), f40 * base + f40 * (-0.25f * height));   // - f * height * (1 - raise)
  EXPECT_EQ(hm_height_at(170, 100), 0.0f);   // 70 along: outside the ellipse
  EXPECT_NE(hm_height_at(100, 170), 0.0f);   // 70 across: inside
  // Only scarp cells take the ramp's colour and the land type.
  int scarp = 0;
  for (const GroundCell& g : hm_ground) {
    if (g.color != 0xFF808080u) {
      ASSERT_EQ(g.landType(), 2);
    }
    scarp += g.landType() == 2;
  }
  EXPECT_GT(scarp, 0);
  EXPECT_EQ(hm_ground[hm_index(140, 100)].landType(), LAND_ROCK);
  EXPECT_EQ(hm_ground[hm_index(60, 100)].landType(), LAND_ROCK);

  // Without a direction every cell moves by the same amount.
  hm_clear();
  hm_fault_line(nullptr, -1, 10.0f, 20.0f, 0.0f, 0.0f, height, raise, 255, hm_height);
  for (int i = 1; i < HMAP_CELLS; ++i) ASSERT_EQ(hm_height[i], hm_height[0]);
}

TEST_F(WorldStamps, flat_scarp_is_not_coloured) {
  // Height 0 and a fault curve through every cell: each cell lies exactly on a scarp of zero width, which has
  // no place on the ramp (0 / 0). The cells get the land type, their colours stay.
  game_rnd.state = 17;
  hm_noise_init();
  flat_gradients();
  game_rnd.state = state_before_output(0);  // u = 0: the profile is sampled at whole numbers, where it is 0
  const ColorRamp ramp(float4(1.0f, 0.0f, 0.0f, 1.0f), float4(0.0f, 0.0f, 1.0f, 1.0f));
  hm_fault_line(&ramp, 3, 0.36f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 255, hm_height);
  for (int i = 0; i < HMAP_CELLS; i += 97) {
    ASSERT_EQ(hm_ground[i].landType(), 3);
    ASSERT_EQ(hm_ground[i].color, 0xFF808080u);
    ASSERT_EQ(hm_height[i], 0.0f);
  }
}
