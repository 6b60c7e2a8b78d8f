// Missiles: the straight flight, the lifetime, the seam, the grid cell, the hit and its effect on the world.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>
#include "core/color.h"
#include "core/rnd.h"
#include "game/compiler/missiles.h"
#include "game/compiler/objGrid.h"
#include "game/compiler/staticObjects.h"
#include "harness.h"
#include "world/hmStamps.h"
#include "world/hmap.h"

namespace {

using Missiles = SimWorld;

// Ticks until the missile is purged; answers the number of ticks, with its last position in *last.
int fly_until_gone(Missile* m, float4* last, int limit = 200) {
  // The missile is deleted when it is purged, so after each tick it may be reached through the
  // reference alone. The position is stored before the tick as well, so it is set even if the
  // first tick ends the flight.
  WeakRef<Missile> ref(m);
  for (int tick = 1; tick <= limit; tick++) {
    *last = ref.get()->pos;
    sim_tick();
    if (!ref.get()) return tick;
    *last = ref.get()->pos;
  }
  // Still flying at the limit; no real count of ticks is negative.
  return -1;
}

TEST_F(Missiles, IntoTheSkyMoves76TimesThenDiesWithoutEffect) {
  // The direction's length of 3 has no effect on the speed, which is 50 units a second.
  Fireball* f = new Fireball(float4(100, 10, 100, 1), float4(0, 3, 0, 0), nullptr);
  EXPECT_FLOAT_EQ(f->velocity.getY(), 50.0f);
  WeakRef<Fireball> ref(f);
  // At 2.5 units a tick, 76 moves cover 190 units, from 10 up to 200. The next tick ends the
  // lifetime instead of moving.
  sim_ticks(76);
  ASSERT_NE(ref.get(), nullptr);
  EXPECT_NEAR(f->pos.getY(), 200.0f, 1e-3f);
  sim_tick();
  EXPECT_EQ(ref.get(), nullptr);
  // The ground below would be scorched if running out of time counted as a hit.
  EXPECT_EQ(hm_ground[hm_index(100, 100)].mark(), 0);
}

TEST_F(Missiles, CastFromInsideAHillHitsInItsFirstUpdate) {
  world_flat(5.0f);
  // The land is at 5 and the start at 3, so the missile is below the surface from the beginning.
  // The hit moves the effect to 102.5 but leaves pos at 100.
  Fireball* f = new Fireball(float4(100, 3, 100, 1), float4(1, 0, 0, 0), nullptr);
  float4 last;
  EXPECT_EQ(fly_until_gone(f, &last), 1);
  EXPECT_FLOAT_EQ(last.getX(), 100.0f) << "pos before the hit";
  EXPECT_EQ(hm_ground[hm_index(102, 100)].mark(), MARK_SCORCHED) << "scorched 2.5 units on";
  EXPECT_EQ(grid_population(), 0);
}

TEST_F(Missiles, CrossesTheSeamWithPrevPosAndChangesItsGridCell) {
  Waterball* w = new Waterball(float4(250, 10, 44, 1), float4(1, 0, 0, 0), nullptr);
  // Level-0 cells are 8 units wide, 32 in a row. After one tick x is 252.5 and z 44: column 31 of
  // row 5, or 5 * 32 + 31 = 191. After three ticks x is 1.5, column 0, which gives 160.
  const int cells[3] = {191, OBJ_GRID_OVERFLOW, 160};  // level 0, across a level-0 border, level 0 again
  for (int cell : cells) {
    sim_tick();
    EXPECT_EQ(w->getGridCell(), cell);
  }
  EXPECT_FLOAT_EQ(w->pos.getX(), 1.5f);
  // The last move went from 255 to 257.5, and both ends lose 256. Wrapping pos alone would make
  // interpolation run backwards across the whole map.
  EXPECT_FLOAT_EQ(w->prevPos.getX(), -1.0f) << "shifted by 256 together";
  EXPECT_FLOAT_EQ(w->interpPos(0.5f).getX(), 0.25f);
  EXPECT_EQ(grid_violation(), "");
  // From a view at 250, the copy of x = 1.5 at 257.5 is the nearer one, and the cube reaches 0.5
  // to each side.
  view_center = float4(250, 0, 44, 1);
  DebugCapture cap;
  debug_vis_set_backend(&cap);
  debug_vis_begin();
  w->renderDebug(0.0f, 1.0f);
  debug_vis_end();
  ASSERT_EQ(cap.draws.size(), 1u);
  // Six faces of two triangles with three corners each.
  EXPECT_EQ(cap.draws[0].verts.size(), 36u) << "a solid cube";
  float minX = 1e9f, maxX = -1e9f;
  for (const DebugVertex& v : cap.draws[0].verts) {
    minX = std::min(minX, v.x);
    maxX = std::max(maxX, v.x);
    EXPECT_EQ(v.color, 0xFF1166FFu);
  }
  EXPECT_FLOAT_EQ(minX, 257.0f) << "drawn at the copy nearest the view";
  EXPECT_FLOAT_EQ(maxX, 258.0f);
}

TEST_F(Missiles, ZeroDirectionStaysUntilItTimesOut) {
  // A zero vector has no direction, so scaling it to the flight speed by its length would give
  // NaN.
  Fireball* f = new Fireball(float4(60, 10, 60, 1), float4::zero(), nullptr);
  EXPECT_EQ(movemask(f->velocity == 0.0f), 15) << "no NaN velocity";
  float4 last;
  // The same lifetime as in free flight: 76 updates pass and the 77th ends it.
  EXPECT_EQ(fly_until_gone(f, &last), 77);
  EXPECT_EQ(movemask(last == float4(60, 10, 60, 1)), 15);
}

TEST_F(Missiles, FireballDiesOnAnObjectHitOthersIgnoreIt) {
  Fireball* f = new Fireball(float4(60, 10, 60, 1), float4(1, 0, 0, 0), nullptr);
  Waterball* w = new Waterball(float4(60, 10, 60, 1), float4(1, 0, 0, 0), nullptr);
  f->onHitObject(w);
  w->onHitObject(f);
  EXPECT_TRUE(f->isKilled());
  EXPECT_FALSE(w->isKilled());
}

// Fired straight down from y = 10 onto flat land at 0: the hit comes in the fourth tick at (100.3, 0, 50.7).
struct EffectCase {
  const char* name;
  std::function<Missile*(float4, float4)> make;
  // Compared through the generator's state, so a draw too many or too few is noticed even if the
  // world looks right.
  int draws;  // random values the effect takes from game_rnd
  std::function<void()> check;
};

float target_at(int x, int z) { return hm_target_height[hm_index(x, z)]; }

TEST_F(Missiles, EachHitMakesItsEditOnce) {
  // The cell nearest the hit is (100, 51), 0.3 away on both axes, so the squared distance is 0.18.
  // Hill and pit follow 5 * (1 - 0.18 / 100) = 4.991 for a radius of 10, with opposite signs.
  const EffectCase cases[] = {
      {"Fireball", [](float4 s, float4 d) { return new Fireball(s, d, nullptr); }, 0,
       [] {
         EXPECT_EQ(hm_ground[hm_index(100, 51)].mark(), MARK_SCORCHED);
         EXPECT_NE(hm_ground[hm_index(100, 51)].overlayColor, 0u);
         EXPECT_EQ(total_water(), 0.0);
       }},
      {"Waterball", [](float4 s, float4 d) { return new Waterball(s, d, nullptr); }, 0,
       [] {
         // The water has the shape of a half ball of radius 5, so its depth is the root of 25
         // minus the squared distance.
         EXPECT_NEAR(hm_water[hm_index(100, 51)].depth, std::sqrt(25.0f - 0.18f), 1e-4f);
         // The volume is about 261.8. The tolerance allows for summing over whole cells.
         EXPECT_NEAR(total_water(), 2.0 / 3.0 * 3.14159265 * 125.0, 15.0) << "one hemisphere";
       }},
      {"HillMissile", [](float4 s, float4 d) { return new HillMissile(s, d, nullptr); }, 0,
       [] { EXPECT_NEAR(target_at(100, 51), 5.0f * (1.0f - 0.18f / 100.0f), 1e-4f); }},
      {"PitMissile", [](float4 s, float4 d) { return new PitMissile(s, d, nullptr); }, 0,
       [] { EXPECT_NEAR(target_at(100, 51), -5.0f * (1.0f - 0.18f / 100.0f), 1e-4f); }},
      {"CraterMissile", [](float4 s, float4 d) { return new CraterMissile(s, d, nullptr); }, 2,
       [] {
         EXPECT_LT(target_at(100, 51), 0.0f);
         EXPECT_LT(hm_height[hm_index(100, 51)], 0.0f) << "cut into the current heights at once";
       }},
      {"FaultMissile", [](float4 s, float4 d) { return new FaultMissile(s, d, nullptr); }, 3,
       [] {
         int changed = 0;
         for (float h : hm_target_height) changed += h != 0.0f;
         EXPECT_GT(changed, 0);
       }},
      {"HouseMissile", [](float4 s, float4 d) { return new HouseMissile(s, d, nullptr); }, 1,
       [] {
         int tiles = 0;
         // Counts the building tiles in a window around the hit. If the whole map has the same
         // number, none was stamped elsewhere, for example at the wrong corner.
         for (int z = 40; z < 62; z++)
           for (int x = 90; x < 111; x++) tiles += hm_ground[hm_index(x, z)].landType() == LAND_BUILDING;
         int all = 0;
         for (const GroundCell& g : hm_ground) all += g.landType() == LAND_BUILDING;
         EXPECT_GT(tiles, 0);
         EXPECT_EQ(tiles, all) << "stamped around the cell nearest the hit";
       }},
      {"WaterSourceMissile", [](float4 s, float4 d) { return new WaterSourceMissile(s, d, nullptr); }, 0,
       [] {
         ASSERT_EQ(WaterSource::instances.size(), 1);
         EXPECT_EQ(WaterSource::instances[0]->amount, 5.0f);
       }},
      {"WaterSinkMissile", [](float4 s, float4 d) { return new WaterSinkMissile(s, d, nullptr); }, 0,
       [] {
         ASSERT_EQ(WaterSource::instances.size(), 1);
         EXPECT_EQ(WaterSource::instances[0]->amount, -5.0f);
       }},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an untouched world, because the checks count tiles, water and sources over
    // the whole map.
    reset_game_state();
    Missile* m = c.make(float4(100.3f, 10, 50.7f, 1), float4(0, -1, 0, 0));
    // At 2.5 units a tick the missile is at y = 2.5 after three ticks, so it must still be alive
    // before the fourth.
    sim_ticks(3);
    ASSERT_FALSE(m->isKilled());
    // A copy of the generator is moved on by the expected number of draws. Taken after the flight,
    // it covers the draws of the hit tick alone.
    Rnd expected = game_rnd;
    for (int i = 0; i < c.draws; i++) expected.next();
    // Made before the last tick, because m can't be used once the missile is purged.
    WeakRef<Missile> ref(m);
    sim_tick();
    EXPECT_EQ(ref.get(), nullptr) << "killed by its hit and purged in the same pass";
    EXPECT_EQ(game_rnd.state, expected.state) << "random draws";
    c.check();
  }
}

// The world as four grids, compared bit for bit.
struct WorldGrids {
  std::vector<float> height, target;
  std::vector<WaterCell> water;
  std::vector<GroundCell> ground;
};

WorldGrids grids_now() {
  return {std::vector<float>(hm_height, hm_height + HMAP_CELLS),
          std::vector<float>(hm_target_height, hm_target_height + HMAP_CELLS),
          std::vector<WaterCell>(hm_water, hm_water + HMAP_CELLS),
          std::vector<GroundCell>(hm_ground, hm_ground + HMAP_CELLS)};
}

void grids_restore(const WorldGrids& g) {
  std::copy(g.height.begin(), g.height.end(), hm_height);
  std::copy(g.target.begin(), g.target.end(), hm_target_height);
  std::copy(g.water.begin(), g.water.end(), hm_water);
  std::copy(g.ground.begin(), g.ground.end(), hm_ground);
}

bool same_grids(const WorldGrids& a, const WorldGrids& b) {
  // Compares bytes rather than numbers: -0 differs from 0, and a NaN equals itself if the bits
  // agree. The sizes of a serve for both sides, since each grid has HMAP_CELLS entries.
  return !memcmp(a.height.data(), b.height.data(), a.height.size() * sizeof(float)) &&
         !memcmp(a.target.data(), b.target.data(), a.target.size() * sizeof(float)) &&
         !memcmp(a.water.data(), b.water.data(), a.water.size() * sizeof(WaterCell)) &&
         !memcmp(a.ground.data(), b.ground.data(), a.ground.size() * sizeof(GroundCell));
}

// Scales a draw by 2 to the power of -32, so 0x80000000 gives 0.5. The result is a double, as the
// arithmetic must round just like the missile's.
double draw_unit() { return double(game_rnd.next()) * 0x1p-32; }

// Each hit's edit, made directly with the values the missile's rules give for the same draws: the grids and
// the generator must come out identical. The hit is at (100.3, 2, 50.7) flying along (0.6, -0.64, 0.48).
TEST_F(Missiles, EachHitPassesItsRulesValuesToItsEdit) {
  const float4 START(100.3f, 2.0f, 50.7f, 1.0f), DIR(0.6f, -0.64f, 0.48f, 0.0f);
  const float4 P = wrap_pos(START);  // the missile's pos, as the map's wrap stores it
  const struct {
    const char* name;
    std::function<Missile*()> make;
    std::function<void()> edit;
  } cases[] = {
      {"Fireball", [&] { return new Fireball(START, DIR, nullptr); }, [&] { hm_scorch(P, 2.0f); }},
      {"Waterball", [&] { return new Waterball(START, DIR, nullptr); }, [&] { hm_add_water_ball(P, 5.0f); }},
      {"HillMissile", [&] { return new HillMissile(START, DIR, nullptr); }, [&] { hm_raise_land(P, 10.0f, 0.5f); }},
      {"PitMissile", [&] { return new PitMissile(START, DIR, nullptr); }, [&] { hm_raise_land(P, 10.0f, -0.5f); }},
      {"FaultMissile", [&] { return new FaultMissile(START, DIR, nullptr); },
       [&] {
         // The order of the draws matters: the raise of 0.4 to 0.6 comes first, then the height of
         // 3 to 6. The third draw counted for this missile is made inside hm_fault_line.
         const float raise = float(0.4 + 0.2 * draw_unit());
         const float height = float(3.0 * (1.0 + draw_unit()));
         const ColorRamp ramp(float4(150, 120, 70, 200) / 255.0f, float4(150, 60, 15, 100) / 255.0f);
         // The direction of flight: 50 units a second along the cast direction.
         const float4 v = DIR * (50.0f / length3(DIR).getX());
         hm_fault_line(&ramp, 1, P.getX(), P.getZ(), v.getX(), v.getZ(), height, raise, 255, hm_target_height);
       }},
      {"HouseMissile", [&] { return new HouseMissile(START, DIR, nullptr); },
       [&] { hm_stamp_building(100, 51, int(game_rnd.next() & 1), hm_target_height, false); }},
      {"CraterMissile", [&] { return new CraterMissile(START, DIR, nullptr); },
       [&] {
         // The radius of 5 to 10 is drawn before the depth of 0.5 to 1. Both grids get the same
         // crater, so the values are drawn once and used twice.
         const float radius = float(5.0 * (1.0 + draw_unit()));
         const float depth = float(0.5 * (1.0 + draw_unit()));
         hm_crater(hm_height, P.getX(), P.getZ(), radius, depth);
         hm_crater(hm_target_height, P.getX(), P.getZ(), radius, depth);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_game_state();
    // Sloping land and standing water give the edits varied cells to work on. On an empty flat
    // map, different edits could leave the same bits.
    world_slope(0.25f);
    for (int z = 40; z < 60; z++)
      for (int x = 95; x < 106; x++) hm_water[hm_index(x, z)].depth = 0.5f;
    // Two generator states, so the house draws both templates across the two runs.
    for (u64 seed : {u64(12345), u64(12346)}) {
      const WorldGrids before = grids_now();
      game_rnd.state = seed;
      Missile* m = c.make();
      // Called directly, without a tick, so the hit is at the exact start position and no movement
      // or water flow changes the grids.
      m->onHitGround();
      EXPECT_TRUE(m->isKilled());
      const WorldGrids hit = grids_now();
      const u64 afterHit = game_rnd.state;
      // The grids and the generator both go back, so the direct edit starts from the same state as
      // the missile.
      grids_restore(before);
      game_rnd.state = seed;
      c.edit();
      EXPECT_TRUE(same_grids(hit, grids_now())) << "seed " << seed;
      EXPECT_EQ(afterHit, game_rnd.state) << "the same draws";
      // Without this, a missile and an edit that both did nothing would pass.
      EXPECT_FALSE(same_grids(hit, before)) << "the edit changed the world";
      grids_restore(before);
      // The hit marked the missile as killed but did not delete it. Purging here keeps it out of
      // the next run.
      purge_killed();
    }
  }
}

TEST_F(Missiles, WaterMissilesMakeASourceOfTheirStrengthAtTheHit) {
  const float4 P(100.3f, 2.0f, 50.7f, 1.0f), DOWN(0, -1, 0, 0);
  (new WaterSourceMissile(P, DOWN, nullptr))->onHitGround();
  (new WaterSinkMissile(P + float4(20, 0, 0, 0), DOWN, nullptr))->onHitGround();
  ASSERT_EQ(WaterSource::instances.size(), 2);
  const float want[][2] = {{100.3f, 5.0f}, {120.3f, -5.0f}};
  // The instances are in the order of creation: the source first, then the sink 20 units further
  // along x.
  for (int i = 0; i < 2; i++) {
    const WaterSource* w = WaterSource::instances[i];
    // The expected coordinate takes the same path through wrap_pos as the stored one, so any
    // rounding is equal and the exact comparison holds.
    EXPECT_EQ(w->pos.getX(), wrap_pos(want[i][0]));
    EXPECT_EQ(w->pos.getZ(), wrap_pos(50.7f));
    EXPECT_EQ(w->radius, 3.0f);
    EXPECT_EQ(w->amount, want[i][1]);
  }
}

}  // namespace
