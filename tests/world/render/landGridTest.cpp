// The frame's land, water and horizon geometry and the per-tick water surface, built without a device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/rnd.h"
#include "stubs.h"
#include "world/hmRender.h"
#include "world/hmUpcalls.h"

namespace {

// These tests call the land, patch, horizon and water builders directly and check the arrays and
// counts they return, so no graphics device takes part. The fixture resets the shared map globals
// before each test, and the tests then change single cells of them. Builders write into buffers
// the caller has sized and return how many quads or patches they wrote. Most of them take the
// camera cell and place a 256 by 256 grid around it, whose world coordinates run on unwrapped
// while the map lookups wrap.
class LandGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hm_clear();
    std::memset(hm_water_prev, 0, sizeof hm_water_prev);
    // The steps to a cell's neighbours, 1 and 256 indices, change this value by 1 and 4 modulo 7,
    // so the four corners of a cell differ and a swapped corner shows.
    for (int c = 0; c < HMAP_CELLS; c++) hm_render_height[c] = float(c % 7);
    building_tile_calls.clear();
    cfg_gfx_quality = 0;
  }
  // Six indices a quad. The land tests use this buffer too, as they write fewer quads than the
  // full disc of water.
  std::vector<u16> indices = std::vector<u16>(HM_WATER_QUADS_MAX * 6);
  std::vector<HmPatchInstance> patches = std::vector<HmPatchInstance>(HM_PATCH_CELLS);
};

// The negative cases tell rounding from truncation, which would turn -0.7 into 0. The result isn't
// wrapped: 255.5 gives 256, not 0.
TEST_F(LandGridTest, camera_cell_rounds_to_nearest) {
  const struct {
    float v;
    int cell;
  } cases[] = {{10.3f, 10}, {10.7f, 11}, {-0.7f, -1}, {-0.3f, 0}, {255.5f, 256}};
  for (const auto& c : cases) EXPECT_EQ(hm_camera_cell(c.v), c.cell) << c.v;
}

// With the camera at 3 the grid runs from 3 - 128 = -125 to 3 + 127 = 130, and the height for -125
// comes from cell 256 - 125 = 131.
TEST_F(LandGridTest, grid_vertices_are_unwrapped_world_cells_sampling_wrapped_heights) {
  std::vector<HmLandVertex> v(HMAP_CELLS);
  hm_build_land_vertices(v.data(), 3, 3);
  EXPECT_EQ(v[0].x, -125);
  EXPECT_EQ(v[0].z, -125);
  EXPECT_EQ(v[0].h, hm_render_height[hm_index(131, 131)]);
  EXPECT_EQ(v[256 * 255 + 255].x, 130);
  EXPECT_EQ(v[256 * 255 + 255].z, 130);
}

TEST_F(LandGridTest, disc_patch_square_and_building_cells) {
  int disc = 0;
  for (int k = 0; k < 255; k++)
    for (int m = 0; m < 255; m++) disc += hm_in_disc(m, k);
  EXPECT_EQ(disc, 52748);
  // The land indices leave out the disc's patch square: 52748 - 48652 = 4096 quads, 64 by 64.
  EXPECT_EQ(hm_build_land_indices(indices.data(), 0, 0), 48652);
  EXPECT_EQ(hm_build_patches(patches.data(), 0, 0), HM_PATCH_CELLS);
  EXPECT_TRUE(building_tile_calls.empty());

  // camera cell (10, 20): grid column m is world x = m - 118, row k is z = k - 108
  const struct {
    int m, k;
    int patches, landQuads, tiles;
  } cases[] = {
      {100, 100, HM_PATCH_CELLS - 1, 48652, 1},  // inside the patch square
      {30, 128, HM_PATCH_CELLS, 48651, 1},       // in the disc only
      {2, 2, HM_PATCH_CELLS, 48652, 0},          // outside the disc
  };
  for (const auto& c : cases) {
    // Each case needs a fresh map and an empty call list, or the building and the tile call of the
    // case before would be counted again.
    SetUp();
    const int x = c.m - 118, z = c.k - 108;
    hm_ground[hm_index(x, z)].setLandType(LAND_BUILDING);
    EXPECT_EQ(hm_build_patches(patches.data(), 10, 20), c.patches) << c.m;
    EXPECT_EQ(hm_build_land_indices(indices.data(), 10, 20), c.landQuads) << c.m;
    // The count covers both builders: the one that leaves the building's cell out reports it once,
    // the other stays silent.
    ASSERT_EQ(int(building_tile_calls.size()), c.tiles) << c.m;
    if (c.tiles) {
      // The tile gets unwrapped world coordinates: for m = 100 that is x = -18, not the wrapped
      // 238.
      EXPECT_EQ(building_tile_calls[0].x, x);
      EXPECT_EQ(building_tile_calls[0].z, z);
    }
  }
}

TEST_F(LandGridTest, patch_instances_carry_the_four_corner_heights) {
  ASSERT_EQ(hm_build_patches(patches.data(), 0, 0), HM_PATCH_CELLS);
  const HmPatchInstance& p = patches[0];  // grid (95, 95): world (-33, -33)
  EXPECT_EQ(p.x, -33);
  EXPECT_EQ(p.z, -33);
  // In the height names the first digit steps along x, the second along z.
  EXPECT_EQ(p.h00, hm_render_height[hm_index(-33, -33)]);
  EXPECT_EQ(p.h10, hm_render_height[hm_index(-32, -33)]);
  EXPECT_EQ(p.h01, hm_render_height[hm_index(-33, -32)]);
  EXPECT_EQ(p.h11, hm_render_height[hm_index(-32, -32)]);
  HmPatchVertex v[25];
  u16 idx[96];
  hm_build_patch(v, idx);
  // The patch is 5 by 5 vertices in rows along u, so vertex 7 is column 2 of row 1: u = 2/4, v =
  // 1/4.
  EXPECT_EQ(v[7].u, 0.5f);
  EXPECT_EQ(v[7].v, 0.25f);
  // The last of the 16 quads spans columns and rows 3 to 4. Its two triangles share the diagonal
  // from 19 to 23.
  const u16 lastQuad[6] = {18, 23, 19, 19, 23, 24};
  for (int i = 0; i < 6; i++) EXPECT_EQ(idx[90 + i], lastQuad[i]);
}

TEST_F(LandGridTest, horizon_ring_and_lattice) {
  std::vector<u16> h(HM_HORIZON_QUADS_MAX * 6);
  const int quads = hm_build_horizon_indices(h.data());
  // Between 192 by 192 vertices lie 191 x 191 = 36481 quads, so 3024 are left out.
  EXPECT_EQ(quads, 33457);
  EXPECT_EQ(h[0], 0);  // the corner quad p = q = -191
  bool listed = false;  // (r, c) = (126, 96): p = 61, q = 1
  // The first of a quad's six indices is its corner vertex, which is enough to identify the quad.
  for (int i = 0; i < quads && !listed; i++) listed = h[6 * i] == 192 * 126 + 96;
  EXPECT_FALSE(listed);
  for (u16 i : h) EXPECT_LT(i, 36864);

  std::vector<HmLandVertex> v(HM_HORIZON_SIZE * HM_HORIZON_SIZE);
  for (float& f : hm_render_height) f = 0;
  hm_calc_frame_water_depth(0);
  // Vertices stand 4 apart. The camera's x of -5 goes to the lattice point -4, and half the
  // lattice, 384, is taken off it.
  hm_build_horizon(v.data(), -5, 0, 0.0f, 0.0f);
  EXPECT_EQ(v[0].x, (-388) & ~3);  // -388
  EXPECT_EQ(v[0].x, -388);
  EXPECT_EQ(v[0].z, -384);
  // column 96: x = -388 + 384 = -4; row 0: z = -384; the vertex at (0, -384) is at q = 97
  EXPECT_FLOAT_EQ(v[97].h, -128.0f);
  EXPECT_EQ(v[97].x, 0);
}

TEST_F(LandGridTest, water_surface_rule) {
  for (float& f : hm_render_height) f = 5.0f;
  std::memset(hm_frame_water_depth, 0, sizeof hm_frame_water_depth);
  hm_frame_water_depth[hm_index(10, 10)] = 2.0f;
  EXPECT_FLOAT_EQ(hm_water_surface(10, 10), 5.0f + 2.0f - 0.1f);
  EXPECT_FLOAT_EQ(hm_water_surface(11, 11), 5.0f - 0.1f);  // mean level 7 above its land 5
  // Cell (12, 12) now stands above the water beside it, so it takes that water's level instead of
  // its own land.
  hm_render_height[hm_index(12, 12)] = 8.0f;
  hm_frame_water_depth[hm_index(13, 12)] = 0.5f;  // level 5.5, at or below the land of 8
  EXPECT_FLOAT_EQ(hm_water_surface(12, 12), 5.5f - 0.1f);
  hm_frame_water_depth[hm_index(40, 40)] = 0.1f;  // exactly 0.1 counts as dry
  // Counted as wet, the cell would have level 5.1 and give 5.0 here instead of 4.9.
  EXPECT_FLOAT_EQ(hm_water_surface(40, 40), 5.0f - 0.1f);
  EXPECT_FLOAT_EQ(hm_water_surface(41, 41), 5.0f - 0.1f);
}

TEST_F(LandGridTest, water_quads_follow_wetness_now_and_before) {
  EXPECT_EQ(hm_build_water_indices(indices.data(), 0, 0), 0);
  hm_water_prev[hm_index(0, 0)].depth = 0.5f;  // wet only at the start of the last step
  // A single wet vertex brings in the four quads that touch it.
  EXPECT_EQ(hm_build_water_indices(indices.data(), 0, 0), 4);
  hm_water_prev[hm_index(0, 0)].depth = 0.1f;
  EXPECT_EQ(hm_build_water_indices(indices.data(), 0, 0), 0);
  for (WaterCell& w : hm_water) w.depth = 1.0f;
  // Unlike the land, the water has no hole for the patches: with everything wet the whole disc is
  // listed.
  EXPECT_EQ(hm_build_water_indices(indices.data(), 0, 0), 52748);
}

TEST_F(LandGridTest, water_advection_and_reseed_schedule) {
  cfg_gfx_quality = 1;
  hm_reset_water_uv();
  for (int c = 0; c < HMAP_CELLS; c++) {
    hm_water[c].foam = 0.2f;
    hm_water_prev[c].foam = 0.6f;
  }
  hm_dirty = false;
  hm_update_water_surface(0.05f);  // zero flow: a copy, foam the mean with the previous
  EXPECT_TRUE(hm_dirty);
  // Each update reads the selected set, writes the other one and selects that, so the checks below
  // alternate between sets 1 and 0.
  EXPECT_EQ(hm_water_uv_sel, 1);
  EXPECT_FLOAT_EQ(hm_water[5].foam, 0.4f);
  EXPECT_EQ(hm_water_uv[1][hm_index(7, 9)].getX(), 7.0f);
  EXPECT_EQ(hm_water_uv[1][hm_index(7, 9)].getY(), 9.0f);

  // a flow of one cell per tick toward +x: each cell takes the set of the cell before it
  for (WaterCell& w : hm_water) w.flowX = 20.0f;
  hm_update_water_surface(0.05f);
  // The displacement is 20 x 0.05 = 1 cell. Cell 7 takes the 6 of its neighbour, and cell 0 wraps
  // round to cell 255.
  EXPECT_EQ(hm_water_uv[0][hm_index(7, 9)].getX(), 6.0f);
  EXPECT_EQ(hm_water_uv[0][hm_index(0, 9)].getX(), 255.0f);
  for (WaterCell& w : hm_water) w.flowX = NAN;  // no number: no displacement
  hm_update_water_surface(0.05f);
  EXPECT_EQ(hm_water_uv[1][hm_index(7, 9)].getX(), 6.0f);
  for (WaterCell& w : hm_water) w.flowX = 0.0f;

  // re-seeds at phases 20 and 40, three draws each
  hm_reset_water_uv();
  // Copied after the reset, so the comparison covers just the draws made by the updates.
  Rnd reference = game_rnd;
  for (int tick = 1; tick <= 40; tick++) {
    hm_update_water_surface(0.05f);
    if (tick == 20 || tick == 40)
      for (int i = 0; i < 3; i++) reference.next();
    // Comparing at each tick also catches a draw made outside the two re-seeding ticks.
    EXPECT_EQ(game_rnd.state, reference.state) << tick;
  }
  EXPECT_EQ(hm_water_uv_phase, 0);
  EXPECT_FLOAT_EQ(hm_foam_weight(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(hm_foam_weight(20, 0), 1.0f);
  EXPECT_FLOAT_EQ(hm_foam_weight(39, 1), 0.0f);
}

TEST_F(LandGridTest, upload_rectangle_checks) {
  // An empty and a negative size, a negative origin, and a rectangle one cell past the edge along
  // x and along z (1 + 256 = 257).
  const struct {
    int x0, z0, nx, nz;
  } bad[] = {{0, 0, 0, 10}, {0, 0, 10, -1}, {-1, 0, 10, 10}, {1, 0, 256, 1}, {0, 1, 1, 256}};
  for (const auto& r : bad) EXPECT_DEATH(hm_check_rect(r.x0, r.z0, r.nx, r.nz), "failed ASSERT") << r.x0 << r.nx;
  hm_check_rect(0, 0, 256, 256);
  // The first two are the size as a fraction of 256, the last two the centre's offset from the
  // middle of the map. Columns 64 to 192 are centred, giving 0; rows 32 to 48 give -(2 x 32 + 16 -
  // 256) / 256 = 0.6875.
  float4 c = hm_rect_quad_consts(64, 32, 128, 16);
  EXPECT_EQ(c.getX(), 0.5f);
  EXPECT_EQ(c.getY(), 0.0625f);
  EXPECT_EQ(c.getZ(), 0.0f);
  EXPECT_EQ(c.getW(), -(64.0f - 256 + 16) / 256.0f);
  // Levels are clamped to 0 to 2.
  EXPECT_EQ(hm_land_shadow_level(-1), 0);
  EXPECT_EQ(hm_land_shadow_level(7), 2);
  EXPECT_EQ(hm_land_shadow_level(1), 1);
}

}  // namespace
