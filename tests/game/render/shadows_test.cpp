// Sphere shadows on the device: each tile's spheres go out as instances of 8, then at most one each of 4, 2
// and 1; batches split where the instance buffer is full; the target starts white.
#include <gtest/gtest.h>

#include "d3d9_testing.h"
#include "game/shadows.h"
#include "render_fixture.h"

namespace {

// Spheres that all fall into tile (8, 4) alone: clip space is the world, the regions are tiny.
void spheres_in_one_tile(int n) {
  view_proj = float4x4::identity();
  view_proj_extent = float4(0.001f, 0.001f, 0.001f, 0.0f);
  sun_dir_blend = float4(0.0f, 1.0f, 0.0f, 0.0f);
  for (int i = 0; i < n; i++) add_shadow_sphere(float4(0.03f, 0.03f + 0.003f, 0.5f, 1.0f), 0.001f);
}

}  // namespace

using ShadowsTest = RenderTest;

TEST_F(ShadowsTest, a_tiles_spheres_go_out_in_eights_then_four_two_one) {
  const struct {
    int spheres;
    u64 draws, instances;
  } cases[] = {
      {13, 3, 3},  // 8 + 4 + 1
      {8, 1, 1},
      {7, 3, 3},  // 4 + 2 + 1
      {1, 1, 1},
      {577 * 8, 2, 577},  // full blocks beyond one batch of 576
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spheres);
    shadows_begin_frame();
    spheres_in_one_tile(c.spheres);
    ASSERT_EQ(shadow_tiles[4][8].full * 8 + shadow_tiles[4][8].fill, c.spheres);
    d3d9_reset_stats();
    draw_and_read(0xFF000000, [] { shadows_render(); });
    EXPECT_EQ(d3d9_stats().draws, c.draws);
    EXPECT_EQ(d3d9_stats().primitives, 2 * c.instances);
  }
}

TEST_F(ShadowsTest, without_spheres_the_target_is_only_cleared_to_white) {
  shadows_begin_frame();
  const std::vector<u32> px = draw_and_read(0xFF000000, [] { shadows_render(); });
  ASSERT_EQ(px.size(), size_t(WIDTH * HEIGHT));
  EXPECT_EQ(d3d9_stats().draws, 0u);
  for (u32 c : px) ASSERT_EQ(c, 0xFFFFFFFFu);
}
