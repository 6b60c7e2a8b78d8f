// A whole object scene as the forward pass draws it: a courtyard and a tower of building tiles, stones,
// gatherers, a wyvern and two glowing trails, saved as a picture to look at.
#include <gtest/gtest.h>

#include <cmath>

#include "core/color.h"
#include "game/renderInst.h"
#include "game/shadows.h"
#include "game/trailFx.h"
#include "korv/d3d_shaders.h"
#include "render_fixture.h"

namespace {

const float4 UP(0.0f, 1.0f, 0.0f, 0.0f);

float4 unit(const float4& v) { return normalize3(float4(v.getX(), v.getY(), v.getZ(), 0.0f)); }

// Flat paving with a tower of 3 x 3 cells in it: walls and corners rising to a flat top at 4.5, each tile
// turned by its variant so that its high side faces the tower's middle.
void add_courtyard_and_tower(int x0, int z0) {
  const float H = 4.5f;
  auto height = [&](int x, int z) { return (x >= x0 + 1 && x <= x0 + 2 && z >= z0 + 1 && z <= z0 + 2) ? H : 0.0f; };
  for (int z = z0 - 22; z < z0 + 11; z++)
    for (int x = x0 - 16; x < x0 + 19; x++) {
      const int i = x - x0, j = z - z0;
      int tile = 4, variant = 0;  // castle_walk
      if (i >= 0 && i <= 2 && j >= 0 && j <= 2) {
        static const int TILES[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};       // [row j][column i]
        static const int VARIANTS[3][3] = {{0, 0, 4}, {1, 0, 3}, {2, 2, 6}};
        tile = TILES[j][i];
        variant = VARIANTS[j][i];
      }
      building_renderers[tile]->add(x, z, variant, height(x, z), height(x + 1, z), height(x, z + 1),
                                    height(x + 1, z + 1));
    }
}

void add_stones() {
  const struct {
    float x, z, yaw, scale;
    u32 tint;
  } stones[] = {{122.0f, 124.0f, 0.3f, 1.2f, 0x00D9C8B0}, {123.5f, 126.5f, 1.7f, 0.8f, 0x00B8B0A6},
                {133.0f, 123.0f, 2.4f, 1.5f, 0x00C8C0B8}, {134.5f, 125.0f, 0.9f, 0.7f, 0x00A6A6A6},
                {125.0f, 121.5f, 4.0f, 1.0f, 0x00D0C4A8}};
  for (const auto& s : stones)
    inst_stone1.addQuat(float4(s.x, 0.0f, s.z, 1.0f), quat_rotation_y(s.yaw), s.scale, s.tint);
}

// A gatherer at p heading along f, its mouth half open, with both eyes looking ahead.
void add_gatherer(float4 p, float4 f, float engage) {
  f = unit(f);
  const float4 s = unit(cross3(UP, f)), u = unit(cross3(f, s));
  const float4x4 m(s, u, f, p);
  inst_gatherer_b.add(float4(engage, 0.5f, 0.6f, 0.0f), &m, 0x00FFFFFF);
  const float4 head = p + u * 1.08f + f * 0.197f;
  for (float side : {1.0f, -1.0f}) {
    const float4x4 eye(s, u, f, head + s * (side * 0.35f));
    inst_gatherer_e.add(&eye, 0x00FFFFFF);
  }
}

// A wyvern along 16 points of a curve, drawn as the wyvern draws itself: head, tail and one spline
// segment between each pair of points.
void add_wyvern(float4 headAt) {
  float4 P[16];
  for (int i = 0; i < 16; i++)
    P[i] = headAt + float4(-0.9f * float(i), 0.4f * std::sin(0.5f * float(i)), 1.2f * std::sin(0.45f * float(i)), 0.0f);
  const u32 color1 = 0xFF3F9A4A, color2 = 0xFFB07A30;
  const float4 from = argb8(color1).toFloat4(), to = argb8(color2).toFloat4();
  auto col = [&](int k) { return u32(argb8(from + (to - from) * (float(k) / 16.0f))); };
  for (int i = 0; i < 15; i++) {
    const float4 A = P[i], B = P[i + 1];
    const float4 C = i + 2 <= 15 ? P[i + 2] : B * 2.0f - A;
    const float4 Z = i > 0 ? P[i - 1] : A * 2.0f - B;
    if (i == 0) {
      const float4 F = unit(P[0] - P[1]), S = unit(cross3(UP, F));
      const float4x4 m(S, unit(cross3(F, S)), F, P[0]);
      inst_wyvern_h.add(&m, color1);
    }
    if (i == 14) {
      const float4 F = unit(P[14] - P[15]), S = unit(cross3(F, UP));
      const float4x4 m(S, unit(cross3(F, S)), F, P[15]);
      inst_wyvern_t.add(&m, color2);
    }
    const float4 pts[4] = {B, (A - C) * 0.5f, C - B * 2.5f + A * 2.0f - Z * 0.5f, (B - A) * 1.5f + (Z - C) * 0.5f};
    inst_wyvern_b.add(unit(cross3(A - C, UP)), unit(cross3(Z - B, UP)), pts, col(i), col(i + 1));
  }
}

void add_trail(float4 start, float4 step, u32 color) {
  const float4 side(0.0f, 0.18f, 0.0f, 0.0f);
  const int t = trail_alloc(start, float4::zero(), side, 0.45f, color);
  for (int k = 1; k < 16; k++) trail_add_point(t, start + step * float(k), float4::zero(), side);
}

void scene() {
  render_objects(0.0f);
  trails_render(0.05f, 1.0f);
}

}  // namespace

using SceneTest = RenderTest;

TEST_F(SceneTest, castle_gatherers_wyvern_stones_and_trails) {
  look_at(float4(121.0f, 8.0f, 112.0f, 1.0f), float4(128.5f, 2.5f, 124.0f, 1.0f));
  add_courtyard_and_tower(127, 127);
  add_stones();
  add_gatherer(float4(124.0f, 0.0f, 118.0f, 1.0f), float4(1.0f, 0.0f, -0.6f, 0.0f), 0.2f);
  add_gatherer(float4(133.0f, 0.0f, 118.5f, 1.0f), float4(-1.0f, 0.0f, -0.8f, 0.0f), 1.0f);
  add_wyvern(float4(137.0f, 9.0f, 125.0f, 1.0f));
  add_trail(float4(121.0f, 3.0f, 118.0f, 1.0f), float4(0.25f, 0.12f, 0.3f, 0.0f), 0xFFFFD040);
  add_trail(float4(131.0f, 2.0f, 115.0f, 1.0f), float4(-0.3f, 0.1f, 0.2f, 0.0f), 0xFF60C0FF);
  const std::vector<u32> px = draw_and_read(0xFF87A8C8, scene);
  ASSERT_EQ(px.size(), size_t(WIDTH * HEIGHT));
  save_png(px, "objects_scene.png");
  // The paving fills the lower half; the sky stays above the courtyard.
  EXPECT_NE(px[size_t(HEIGHT - 4) * WIDTH + WIDTH / 2], 0xFF87A8C8u);
  EXPECT_EQ(px[2 * WIDTH + 2], 0xFF87A8C8u);
}
