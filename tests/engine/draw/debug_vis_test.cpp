// The device's debug drawing: geometry through debug_vis.sh with the frame's view-projection rows, one draw
// per batch of one primitive type, and nothing drawn for an empty batch.
#include "d3d9_testing.h"
#include "draw_fixture.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_shaders.h"
#include "korv/debugVis.h"

namespace {

class DebugVisTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    debug_vis_init();
  }
  void TearDown() override {
    debug_vis_close();
    DrawTest::TearDown();
  }
  // World to clip: x and y halved, z kept.
  void set_view_proj() {
    const float rows[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    set_vs_consts(0, rows, 4);
  }
};

TEST_F(DebugVisTest, boxes_and_lines_are_drawn_through_the_view_projection) {
  uint64_t draws = 0;
  Shot s = render([&] {
    set_view_proj();
    d3d9_reset_stats();
    debug_vis_begin();
    debug_vis_cube(float4(-1.0f, 0.0f, 0.5f, 1.0f), 0.5f, 0xFF00FF00);  // clip x -0.75..-0.25, y -0.25..0.25
    debug_vis_flat_line(float4(1.0f, -1.9f, 0.5f, 1.0f), float4(1.0f, 1.9f, 0.5f, 1.0f), 0xFFFF0000);
    debug_vis_box(float4(1.2f, 1.0f, 0.2f, 1.0f), float4(1.8f, 1.6f, 0.8f, 1.0f), 0xFF0000FF, 0.0f);
    debug_vis_end();
    draws = d3d9_stats().draws;
  });
  EXPECT_EQ(draws, 3u);  // triangles, the line, triangles
  // The cube: pixels 40..120 across, 90..150 down.
  EXPECT_EQ(s.box(0xFF00FF00), (Shot::Box{40, 90, 120, 150}));
  // The line, one pixel wide at clip x 0.5, from near the bottom to near the top.
  const Shot::Box line = s.box(0xFFFF0000);
  EXPECT_EQ(line.x1 - line.x0, 1);
  EXPECT_NEAR(line.x0, 240, 1);
  EXPECT_NEAR(line.y0, 6, 2);
  EXPECT_NEAR(line.y1, 234, 2);
  EXPECT_EQ(s.box(0xFF0000FF), (Shot::Box{256, 24, 304, 60}));  // clip x 0.6..0.9, y 0.5..0.8
}

TEST_F(DebugVisTest, nothing_is_drawn_for_an_empty_batch_or_without_a_device_backend) {
  uint64_t draws = 0;
  render([&] {
    d3d9_reset_stats();
    debug_vis_begin();
    debug_vis_end();
    debug_vis_close();
    debug_vis_begin();
    debug_vis_cube(float4(0.0f, 0.0f, 0.5f, 1.0f), 0.5f, 0xFF00FF00);
    debug_vis_end();
    draws = d3d9_stats().draws;
  });
  EXPECT_EQ(draws, 0u);
}

}  // namespace
