// Sphere shadows on the device: each tile's spheres go out as instances of 8, then at most one each of 4, 2
// and 1; batches split where the instance buffer is full; the target starts white; a sphere's shadow lands
// where the sun puts it on what the geometry pass saw.
#include <gtest/gtest.h>

#include "d3d9_testing.h"
#include <cmath>

#include "game/compiler/gameHooks.h"
#include "game/shadows.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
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

namespace {

constexpr float FAR_DIST = 512.0f;
Texture* geometry_depth_texture;

// What the geometry pass leaves in its second target for flat land at height 0: the view depth over the
// far distance, high byte in blue, low byte in alpha.
Texture* flat_land_depth(float4 eye) {
  Texture* t = create_managed_texture(RenderTest::WIDTH, RenderTest::HEIGHT);
  int pitch = 0;
  u8* p = static_cast<u8*>(lock_texture(t, &pitch, false));
  const float4x4 inv = inverse(view_proj);
  for (int y = 0; y < RenderTest::HEIGHT; y++)
    for (int x = 0; x < RenderTest::WIDTH; x++) {
      const float cx = (x + 0.5f) / RenderTest::WIDTH * 2.0f - 1.0f, cy = 1.0f - (y + 0.5f) / RenderTest::HEIGHT * 2.0f;
      const float4 far = inv.transform(float4(cx, cy, 1.0f, 1.0f));
      const float4 dir = far / far.getW() - eye;
      float d = 1.0f;  // sky: as far as it goes
      if (dir.getY() < 0.0f) {
        const float4 hit = eye + dir * (-eye.getY() / dir.getY());
        d = std::fmin(dot3(hit - eye, camera_matrix.r2).getX() / FAR_DIST, 1.0f);
      }
      const int hi = int(d * 255.0f), lo = int((d * 255.0f - float(hi)) * 255.0f + 0.5f);
      reinterpret_cast<u32*>(p + y * pitch)[x] = (u32(lo) << 24) | u32(hi);
    }
  unlock_texture(t);
  return t;
}

void shadow_scene() {
  // The frame's constants as the scene pass sets them before the shadows.
  const float c16[4] = {0.5f, -0.5f, 0.5f + 0.5f / RenderTest::WIDTH, 0.5f + 0.5f / RenderTest::HEIGHT};
  const float ys = 1.0f / std::tan(1.2915436f / 2.0f), xs = ys / (float(RenderTest::WIDTH) / float(RenderTest::HEIGHT));
  const float4 r = camera_matrix.r0 * (FAR_DIST / xs), u = camera_matrix.r1 * (FAR_DIST / ys),
               f = camera_matrix.r2 * FAR_DIST;
  set_vs_consts(16, c16, 1);
  set_vs_consts(17, reinterpret_cast<const float*>(&r), 1);
  set_vs_consts(18, reinterpret_cast<const float*>(&u), 1);
  set_vs_consts(19, reinterpret_cast<const float*>(&f), 1);
  const float sun[4] = {sun_dir_blend.getX(), sun_dir_blend.getY(), sun_dir_blend.getZ(), 0.999f};
  set_ps_consts(0, sun, 1);
  set_texture(9, geometry_depth_texture);
  set_tex_filter(9, false);
  set_tex_address(9, TA_CLAMP, TA_CLAMP, TA_CLAMP);
  set_ztest(false);
  shadows_render();
  set_texture(9, nullptr);
}

}  // namespace

// A ball over flat land with the sun at 45 degrees: its shadow falls on the land away from the sun and
// nowhere else.
TEST_F(ShadowsTest, a_sphere_darkens_the_land_away_from_the_sun) {
  const float4 eye(128.0f, 9.0f, 116.0f, 1.0f);
  look_at(eye, float4(128.0f, 0.0f, 128.0f, 1.0f));
  sun_dir_blend = normalize3(float4(-1.0f, 1.0f, 0.0f, 0.0f));
  geometry_depth_texture = flat_land_depth(eye);
  shadows_begin_frame();
  add_shadow_sphere(float4(128.0f, 1.5f, 128.0f, 1.0f), 1.0f);
  const std::vector<u32> px = draw_and_read(0xFF000000, shadow_scene);
  release_texture(geometry_depth_texture);
  ASSERT_EQ(px.size(), size_t(WIDTH * HEIGHT));
  save_png(px, "sphere_shadow.png");
  auto shade_at = [&](float4 p) {
    const float4 c = view_proj.transform(p);
    const int x = int((c.getX() / c.getW() + 1.0f) * 0.5f * WIDTH), y = int((1.0f - c.getY() / c.getW()) * 0.5f * HEIGHT);
    return int(px[size_t(y) * WIDTH + size_t(x)] & 0xFF);
  };
  EXPECT_LT(shade_at(float4(129.5f, 0.0f, 128.0f, 1.0f)), 160);   // down-sun of the ball
  EXPECT_EQ(shade_at(float4(126.5f, 0.0f, 128.0f, 1.0f)), 255);   // up-sun: lit
  EXPECT_EQ(shade_at(float4(129.5f, 0.0f, 123.0f, 1.0f)), 255);   // beside the shadow
  EXPECT_EQ(px[0], 0xFFFFFFFFu);
}
