// Stones on the land and water sources: merging, pouring, draining, and the stones' placement.
#include "core/rnd.h"
#include "game/compiler/staticObjects.h"
#include "game/renderInst.h"
#include "harness.h"
#include "world/hmap.h"

namespace {

using StaticObjects = SimWorld;

TEST_F(StaticObjects, AddWaterSourceMergesIntoTheNearestWithinTwiceTheRadius) {
  const struct {
    const char* name;
    float4 second;
    float secondAmount;
    int sources;
    // Checked only when a source is left; after a cancel the first one is gone.
    float firstAmount;
  } cases[] = {
      {"cancel", float4(50, 0, 50, 1), -5.0f, 0, 0.0f},
      {"add", float4(50, 0, 50, 1), 5.0f, 1, 10.0f},
      {"5.9 away", float4(55.9f, 0, 50, 1), 5.0f, 1, 10.0f},
      {"6.0 away", float4(56.0f, 0, 50, 1), 5.0f, 2, 5.0f},
      {"above", float4(50, 6.0f, 50, 1), 5.0f, 2, 5.0f},
      {"across the seam", float4(50 - 256.0f + 1, 0, 50, 1), 5.0f, 2, 5.0f},
      {"larger sink", float4(50, 0, 50, 1), -7.0f, 1, -2.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts empty, so a source from the case before cannot take the water.
    reset_game_state();
    WaterSource* first = add_water_source(float4(50, 0, 50, 1), 3.0f, 5.0f);
    // Twice the radius is 6: at 5.9 the amounts join to 10, at exactly 6.0 they stay apart. Height
    // counts in the distance, and the seam is not bridged: x = -205 wraps to 51, one unit from the
    // first source, yet no merge happens. An amount of -7 turns the first source into a sink of
    // -2.
    WaterSource* second = add_water_source(c.second, 3.0f, c.secondAmount);
    // 5 and -5 sum to 0, which kills the source, but it stays listed until this purge.
    purge_killed();
    EXPECT_EQ(WaterSource::instances.size(), c.sources);
    if (c.sources > 0) {
      EXPECT_EQ(first->amount, c.firstAmount);
    } else {
      EXPECT_EQ(second, nullptr);
    }
  }
}

TEST_F(StaticObjects, WaterMergedIntoASourceKilledThisTickIsLostWithIt) {
  WaterSource* a = add_water_source(float4(50, 0, 50, 1), 3.0f, 5.0f);
  a->kill();
  WaterSource* b = add_water_source(float4(50, 0, 50, 1), 3.0f, 5.0f);
  EXPECT_EQ(a, b) << "the nearest source takes the water even when it is killed";
  EXPECT_EQ(a->amount, 10.0f);
  purge_killed();
  EXPECT_EQ(WaterSource::instances.size(), 0);
}

TEST_F(StaticObjects, SourcesPourAndRideTheirWaterSinksDrain) {
  WaterSource* s = add_water_source(float4(100, 0, 100, 1), 3.0f, 5.0f);
  sim_tick();
  EXPECT_FLOAT_EQ(hm_water[hm_index(100, 100)].depth, 0.25f) << "amount x dt at the centre";
  // The integral of 1 - r²/9 over radius 3 is pi x 9 / 2, about 14.14; times 0.25 that is 3.53.
  // The tolerance covers summing over whole cells.
  EXPECT_NEAR(total_water(), 0.25 * 3.14159 * 9 / 2, 0.3) << "a disc of weights 1 - q";
  sim_ticks(39);
  EXPECT_NEAR(s->pos.getY(), hm_water[hm_index(100, 100)].depth, 0.5f) << "rides on its water";
  EXPECT_GE(s->getGridCell(), 0);

  WaterSource* sink = add_water_source(float4(160, 0, 160, 1), 3.0f, -5.0f);
  // The sink takes 0.25 at its centre in a tick, more than the 0.1 there, so the depth has to stop
  // at zero.
  hm_water[hm_index(160, 160)].depth = 0.1f;
  sim_ticks(5);
  EXPECT_EQ(hm_water[hm_index(160, 160)].depth, 0.0f) << "never below zero";
  EXPECT_LT(sink->amount, 0.0f);
}

TEST_F(StaticObjects, SourceMarkerIsABoxAndACubeUnlessHidden) {
  WaterSource* s = add_water_source(float4(100, 0, 100, 1), 3.0f, 8.0f);
  DebugCapture cap;
  debug_vis_set_backend(&cap);
  debug_vis_begin();
  s->renderDebug(0.0f, 1.0f);
  s->hideMarker = true;
  s->renderDebug(0.0f, 1.0f);
  debug_vis_end();
  // The hidden call adds nothing, and both shapes share one draw: two boxes of 12 triangles make
  // 72 vertices.
  ASSERT_EQ(cap.draws.size(), 1u);
  EXPECT_EQ(cap.draws[0].verts.size(), 72u);
  float top = -1e9f;
  for (const DebugVertex& v : cap.draws[0].verts) top = std::max(top, v.y);
  EXPECT_NEAR(top, 2.5f * 2.0f + 0.5f * 2.0f, 1e-3f) << "scaled by the cube root of the amount";
}

TEST_F(StaticObjects, StonesSitOnTheLandAndVanishOnSteepSlopes) {
  world_flat(2.0f);
  hm_water[hm_index(30, 30)].depth = 3.0f;
  Stone1StaticObject* flat = new Stone1StaticObject(30, 30);
  EXPECT_FALSE(flat->isKilled());
  EXPECT_FLOAT_EQ(flat->pos.getY(), 2.0f) << "on the land, under the water";
  // A turn about y is the quaternion (0, sin(yaw/2), 0, cos(yaw/2)).
  EXPECT_NEAR(flat->orientation.getY(), std::sin(flat->yaw / 2), 1e-6f) << "yaw alone";
  EXPECT_NEAR(flat->orientation.getW(), std::cos(flat->yaw / 2), 1e-6f);
  EXPECT_GE(flat->scale, 0.6f);
  EXPECT_LE(flat->scale, 1.5f);
  EXPECT_EQ(flat->color >> 24, 0u) << "tint alpha 0";
  for (int shift : {0, 8, 16}) {
    const u32 c = (flat->color >> shift) & 255;
    EXPECT_GE(c, 166u);
    EXPECT_LE(c, 217u);
  }

  // A normal of y 0.7 exactly keeps the stone: slope s per cell gives n = (-2s, 2, 0) / |.|.
  const struct {
    float slope;
    bool survives;
  } slopes[] = {{1.0f, true}, {1.02f, true}, {1.03f, false}, {2.0f, false}};
  // The y of the normal is 1 / sqrt(1 + s²): 0.7071 for slope 1, 0.7001 for 1.02, 0.6966 for 1.03
  // and 0.447 for 2.
  for (const auto& c : slopes) {
    SCOPED_TRACE(c.slope);
    world_slope(c.slope);
    Stone1StaticObject* s = new Stone1StaticObject(100, 100);
    EXPECT_EQ(s->isKilled(), !c.survives);
    EXPECT_EQ(Stone1StaticObject::instances.find(s) >= 0, true) << "in its list until the purge";
    purge_killed();
  }
}

TEST_F(StaticObjects, StoneFollowsItsLandAndDrawsThroughTheStoneRenderer) {
  Stone1StaticObject* s = new Stone1StaticObject(40, 40);
  for (int z = 30; z < 50; z++)
    for (int x = 30; x < 50; x++) hm_target_height[hm_index(x, z)] = 3.0f;
  sim_ticks(40);
  // Only the target was set to 3, so the stone is compared with the height the land has reached by
  // now.
  EXPECT_NEAR(s->pos.getY(), hm_height[hm_index(40, 40)], 1e-5f);
  EXPECT_GT(s->pos.getY(), 1.0f);

  view_center = float4(40, 0, 40, 1);
  s->render(0.0f, 1.0f);
  ASSERT_FALSE(inst_stone1.batch.empty());
  const ChainBufBlock* b = inst_stone1.batch.first();
  // One record: position at byte 12, colour at byte 24, 28 bytes in all.
  EXPECT_EQ(b->used, 28u);
  float xyz[3];
  memcpy(xyz, b->data + 12, 12);
  EXPECT_FLOAT_EQ(xyz[0], 40.0f);
  EXPECT_FLOAT_EQ(xyz[1], s->pos.getY());
  u32 color;
  memcpy(&color, b->data + 24, 4);
  EXPECT_EQ(color, s->color);
  // The batch is global, so it is emptied for whatever test draws next.
  inst_stone1.batch.clear();
}

}  // namespace
