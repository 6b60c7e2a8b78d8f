// Trails: the triangles of one trail (cap, strip, blend between ticks, the copy nearest the camera), the
// pool's slots coming back, and the batches of the trail buffer on the device.
#include <gtest/gtest.h>

#include "d3d9_testing.h"
#include "game/compiler/gameHooks.h"
#include "game/trailFx.h"
#include "render_fixture.h"
#include "world/hmap.h"

namespace {

const float4 ZERO = float4::zero();
const float4 RIGHT(1, 0, 0, 0), UP(0, 1, 0, 0);

void expect_vertex(const TrailVertex& v, float x, float y, float z, u32 color, float s, float t) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
  EXPECT_EQ(v.color, color);
  EXPECT_FLOAT_EQ(v.u, s);
  EXPECT_FLOAT_EQ(v.v, t);
}

}  // namespace

using TrailsTest = RenderTest;

TEST_F(TrailsTest, a_one_point_trail_is_a_cap_facing_the_camera) {
  const int i = trail_alloc(float4(10, 5, 20, 1), ZERO, float4(0, 0, 0.3f, 0), 0.5f, 0xFF102030);
  TrailVertex v[6];
  ASSERT_EQ(trail_vertices(trail_pool[i], 0.5f, RIGHT, UP, float4(12, 0, 22, 1), v), 2);
  expect_vertex(v[0], 9.5f, 5.5f, 20, 0xFF102030, 0, 0.5f);
  expect_vertex(v[1], 9.5f, 4.5f, 20, 0xFF102030, 0, 1);
  expect_vertex(v[2], 10.5f, 5.5f, 20, 0xFF102030, 0.125f, 0.5f);
  expect_vertex(v[3], 9.5f, 4.5f, 20, 0xFF102030, 0, 1);
  expect_vertex(v[4], 10.5f, 4.5f, 20, 0xFF102030, 0.125f, 1);
  expect_vertex(v[5], 10.5f, 5.5f, 20, 0xFF102030, 0.125f, 0.5f);
}

TEST_F(TrailsTest, the_strip_runs_back_through_the_points_blended_between_ticks_near_the_camera) {
  const int i = trail_alloc(float4(250, 0, 10, 1), float4(20, 0, 0, 0), float4(0, 1, 0, 0), 1, 0xFF0000FF);
  trail_set_color(i, 0xFF00FF00);
  trail_add_point(i, float4(251, 0, 10, 1), float4(20, 0, 0, 0), float4(0, 2, 0, 0));
  trail_set_color(i, 0xFFFF0000);
  trail_add_point(i, float4(252, 0, 10, 1), float4(20, 0, 0, 0), float4(0, 3, 0, 0));
  trails_update(0.05f);  // every point moves one unit; the drawn points go from base to pos
  const Trail& tr = trail_pool[i];
  TrailVertex v[18];
  // The camera sits across the seam: the trail is drawn one map to the left.
  ASSERT_EQ(trail_vertices(tr, 0.25f, RIGHT, UP, float4(5, 0, 10, 1), v), 6);
  const float newest = 252.25f - 256.0f, middle = 251.25f - 256.0f, oldest = 250.25f - 256.0f;
  EXPECT_FLOAT_EQ(v[0].x, newest - 1.0f);
  // First segment, newest to middle, u from t / 16.
  expect_vertex(v[6], newest, 3, 10, 0xFFFF0000, 0.25f / 16, 0);
  expect_vertex(v[7], newest, -3, 10, 0xFFFF0000, 0.25f / 16, 0.5f);
  expect_vertex(v[8], middle, 2, 10, 0xFF00FF00, 1.25f / 16, 0);
  expect_vertex(v[10], middle, -2, 10, 0xFF00FF00, 1.25f / 16, 0.5f);
  // Second segment, middle to oldest.
  expect_vertex(v[12], middle, 2, 10, 0xFF00FF00, 1.25f / 16, 0);
  expect_vertex(v[14], oldest, 1, 10, 0xFF0000FF, 2.25f / 16, 0);
  expect_vertex(v[16], oldest, -1, 10, 0xFF0000FF, 2.25f / 16, 0.5f);
}

TEST_F(TrailsTest, slots_come_back_when_a_stopped_trail_fades_and_a_dead_trail_stays_dead) {
  const int a = trail_alloc(ZERO, ZERO, ZERO, 1, 0);
  trail_add_point(a, ZERO, ZERO, ZERO);
  const int b = trail_alloc(ZERO, ZERO, ZERO, 1, 0);
  trail_stop(a);
  trails_update(0.05f);
  EXPECT_EQ(trail_pool[a].count, 1);
  trails_update(0.05f);
  EXPECT_FALSE(trail_pool[a].isAlive());
  EXPECT_EQ(trail_free_head, a);  // free again within the world
  // A point for a dead trail would revive it on the free list, to be handed out twice.
  trail_add_point(a, ZERO, ZERO, ZERO);
  EXPECT_FALSE(trail_pool[a].isAlive());
  EXPECT_EQ(trail_alloc(ZERO, ZERO, ZERO, 1, 0), a);
  EXPECT_NE(trail_alloc(ZERO, ZERO, ZERO, 1, 0), b);
}

TEST_F(TrailsTest, the_trail_buffer_is_drawn_whenever_the_next_trail_would_not_fit) {
  for (int i = 0; i < 683; i++) trail_alloc(float4(float(i % 256), 0, 0, 1), ZERO, ZERO, 1, 0xFFFFFFFF);
  draw_and_read(0xFF000000, [] { trails_render(0.0f, 0.0f); });
  EXPECT_EQ(d3d9_stats().draws, 2u);  // 682 caps fill 4092 vertices; the last one goes alone
  EXPECT_EQ(d3d9_stats().primitives, 683u * 2u);
}

TEST_F(TrailsTest, trails_add_light_onto_the_scene) {
  look_at(float4(0, 0, -10, 1), float4(0, 0, 0, 1));
  const int i = trail_alloc(float4(-3, 0, 0, 1), ZERO, float4(0, 0.4f, 0, 0), 0.8f, 0xFF40A0FF);
  for (int k = 1; k < 12; k++) trail_add_point(i, float4(-3.0f + 0.5f * float(k), 0, 0, 1), ZERO, float4(0, 0.4f, 0, 0));
  // At the end of the tick: a point added this tick grows out of its predecessor as t goes to 1.
  const std::vector<u32> px = draw_and_read(0xFF202020, [] { trails_render(0.05f, 1.0f); });
  ASSERT_EQ(px.size(), size_t(WIDTH * HEIGHT));
  const u32 head = px[size_t(HEIGHT / 2) * WIDTH + size_t(WIDTH / 2 + 30)];  // the cap at x = 2.5
  EXPECT_GT(head & 0xFF, 0x60u);
  EXPECT_GT((head >> 8) & 0xFF, (head >> 16) & 0xFF);  // blue-cyan light over grey
  EXPECT_EQ(px[5], 0xFF202020u);
  save_png(px, "trails.png");
}
