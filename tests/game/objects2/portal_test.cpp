// World portals: hovering over the surface, the ring of trails in the screen plane and its colours.
#include "game/compiler/gameHooks.h"
#include "game/compiler/portal.h"
#include "game/trailFx.h"
#include "objects2Util.h"
#include "world/hmap.h"

namespace {

using Portals = SimWorld;

// The marker starts at y -100, so the first tick has to do the whole lift. The surface is ground
// plus water: the cell with 3 of water on 12 of land reaches 15 and beats the dry cell at 14, so
// the portal must stand at 15 + 5 = 20.
TEST_F(Portals, RisesFromBelowToFiveAboveTheHighestSurfaceNearby) {
  world_flat(12.0f);
  hm_height[hm_index(102, 100)] = 14.0f;  // within 3 units
  hm_water[hm_index(97, 100)].depth = 3.0f;  // 15: the highest
  WorldPortal* w = new WorldPortal(float4(100, -100, 100, 1));
  sim_tick();
  EXPECT_FLOAT_EQ(w->pos.getY(), 20.0f);
  sim_tick();
  EXPECT_FLOAT_EQ(w->pos.getY(), 20.0f) << "it stays";
}

// The hue wheel is 6 long: 6.0 gives the colour of 0.0, and 13.5, two turns further on, that of
// 1.5. Channels stay between 0x80 and 0xFF, and halfway through a sector the moving one reads
// 0xBF.
TEST_F(Portals, PastelHuesOneSectorAfterAnother) {
  struct Case {
    float h;
    u32 color;
  } cases[] = {{0.0f, 0xFFFF8080}, {1.5f, 0xFFBFFF80}, {2.25f, 0xFF80FF9F}, {3.5f, 0xFF80BFFF},
               {4.75f, 0xFFDF80FF}, {5.5f, 0xFFFF80BF}, {6.0f, 0xFFFF8080}, {13.5f, 0xFFBFFF80}};
  for (const Case& k : cases) EXPECT_EQ(portal_hue_color(k.h), k.color) << k.h;
}

TEST_F(Portals, NineTrailsInTheScreenPlaneAskedForUntilThePoolHasRoom) {
  // A camera turned about y: right (0.6, 0, -0.8), up y, forward (0.8, 0, 0.6).
  camera_matrix = float4x4(float4(0.6f, 0, -0.8f, 0), float4(0, 1, 0, 0), float4(0.8f, 0, 0.6f, 0), float4(90, 30, 90, 1));
  view_center = camera_matrix.r3;
  int taken[MAX_TRAILS];
  int n = 0;
  // Drains the pool until the allocator returns a negative index, so the portal's first tick finds
  // no trail and must leave all its slots at -1.
  for (int t; (t = trail_alloc(float4(), float4(), float4(), 1, 0)) >= 0;) taken[n++] = t;
  ASSERT_EQ(n, MAX_TRAILS);
  WorldPortal* w = new WorldPortal(float4(100, -100, 100, 1));
  sim_tick();
  for (int t : w->trails) EXPECT_EQ(t, -1);
  for (int i = 0; i < PORTAL_TRAILS; i++) trail_free(taken[i]);
  sim_tick();
  sim_tick();
  for (int i = 0; i < PORTAL_TRAILS; i++) {
    ASSERT_GE(w->trails[i], 0);
    const Trail& tr = trail_pool[w->trails[i]];
    const TrailPoint& head = tr.points[tr.head];
    const float4 off = head.pos - w->pos;
    // Row r2 is the camera's forward axis; an offset with no part along it lies in the screen
    // plane.
    EXPECT_NEAR(dot3(off, camera_matrix.r2).getX(), 0.0f, 1e-3f) << "in the screen plane";
    EXPECT_GT(length3(off).getX(), 2.0f);
    EXPECT_LT(length3(off).getX(), 4.5f);
    // Neighbours differ by two thirds of a hue step, so nine trails span 6, one full turn of the
    // wheel.
    EXPECT_EQ(tr.color, portal_hue_color(3.0f * w->time + i * 0.6666667f));
  }
}

}  // namespace
