// World population and the director: the map walk, the stones and water of a new world, the spawner's
// rules for wyverns and the portal.
#include <string>
#include <vector>
#include "core/rnd.h"
#include "game/compiler/castle.h"
#include "game/compiler/manaBall.h"
#include "game/compiler/player.h"
#include "game/compiler/population.h"
#include "game/compiler/portal.h"
#include "game/compiler/spells.h"
#include "game/compiler/staticObjects.h"
#include "game/compiler/wyvern.h"
#include "korv/loading.h"
#include "objects2Util.h"
#include "world/hmap.h"

namespace {

using Population = SimWorld;

struct CellLog : IWalkMapGrid {
  std::vector<float4> cells;
  void visitCell(float x, float z, float size) override { cells.push_back(float4(x, z, size, 0)); }
};

TEST(WalkMap, SquareCellsRowsOuterWithTheLevelHeldInRange) {
  struct Case {
    int level;
    size_t count;
    float size;
    float4 second;
  } cases[] = {{3, 1024, 8, float4(8, 0, 8, 0)}, {8, 1, 256, float4()}, {9, 1, 256, float4()},
               {-1, 512 * 512, 0.5f, float4(0.5f, 0, 0.5f, 0)}};
  for (const Case& k : cases) {
    CellLog log;
    walk_map(k.level, &log);
    ASSERT_EQ(log.cells.size(), k.count) << k.level;
    EXPECT_FLOAT_EQ(log.cells[0].getZ(), k.size);
    if (k.count > 1) EXPECT_EQ(movemask(log.cells[1] == k.second), 15) << "x inner";
    EXPECT_FLOAT_EQ(log.cells.back().getY(), 256.0f - k.size) << "z outer, last row";
  }
}

// A generator state whose water roll (after the 1024 stones' 7 draws each) comes out as wanted.
u64 seed_for_water(bool water) {
  for (u64 seed = 1;; seed++) {
    Rnd r{seed};
    for (int i = 0; i < 1024 * 7; i++) r.next();
    if ((double(r.uniform()) < 0.3) == water) return seed;
  }
}

TEST_F(Population, DryWorldGetsOneStonePerCellAndNoWater) {
  wyverns_spawned = 7;
  game_rnd.state = seed_for_water(false);
  populate_world();
  EXPECT_EQ(Stone1StaticObject::instances.size(), 1024) << "flat land keeps every stone";
  EXPECT_EQ(WaterSource::instances.size(), 0);
  EXPECT_EQ(total_water(), 0.0);
  EXPECT_EQ(wyverns_spawned, 0);
  for (Stone1StaticObject* s : Stone1StaticObject::instances) {
    const int cell = int(s->pos.getZ() / 8) * 32 + int(s->pos.getX() / 8);
    EXPECT_EQ(s, Stone1StaticObject::instances[cell]) << "one per 8 x 8 cell, rows outer";
  }
}

TEST_F(Population, WetWorldGetsHiddenSourcesAndSinksAndIsPresimulated) {
  world_basin(0, 0, 256, 256, 0.0f, 0.0f, 0.0f);
  game_rnd.state = seed_for_water(true);
  populate_world();
  ASSERT_GE(WaterSource::instances.size(), 1);
  int sources = 0, sinks = 0;
  for (WaterSource* w : WaterSource::instances) {
    if (w->isKilled()) continue;
    EXPECT_TRUE(w->hideMarker);
    (w->amount > 0 ? sources : sinks)++;
  }
  EXPECT_LE(sources, 4);
  EXPECT_LE(sinks, 12);
  EXPECT_GT(total_water(), 0.0) << "the sources poured for 120 s";
}

// The water a wet world's generator state gives: the groups' sources and sinks at (x, z), drawn z first, as
// the map's wrap stores them.
struct WaterPlan {
  std::vector<float4> points;  // (x, z, amount, 0), one source then three sinks a group
};

WaterPlan plan_water(u64 seed) {
  Rnd r{seed};
  for (int i = 0; i < 1024 * 7; i++) r.next();
  r.uniform();
  const int groups = int(r.next() & 3) + 1;
  WaterPlan plan;
  for (int g = 0; g < groups; g++)
    for (int k = 0; k < 4; k++) {
      const float z = r.uniform() * 256.0f;
      const float x = r.uniform() * 256.0f;
      plan.points.push_back(float4(wrap_pos(x), wrap_pos(z), k == 0 ? 5.0f : -5.0f, 0));
    }
  return plan;
}

// A wet world with the wanted number of groups where no two placements lie close enough to merge.
u64 seed_for_groups(int groups) {
  for (u64 seed = seed_for_water(true);; seed++) {
    Rnd r{seed};
    for (int i = 0; i < 1024 * 7; i++) r.next();
    if (!(double(r.uniform()) < 0.3)) continue;
    const WaterPlan plan = plan_water(seed);
    if (int(plan.points.size()) != 4 * groups) continue;
    bool apart = true;
    for (size_t i = 0; i < plan.points.size(); i++)
      for (size_t j = 0; j < i; j++) {
        const float dx = plan.points[i].getX() - plan.points[j].getX();
        const float dz = plan.points[i].getY() - plan.points[j].getY();
        apart &= dx * dx + dz * dz >= 36.0f;
      }
    if (apart) return seed;
  }
}

std::vector<float> presim_progress;
void record_presim_progress() {
  if (std::string(loading_screen_message()) == "Simulating water") presim_progress.push_back(loading_screen_progress());
}

TEST_F(Population, WetWorldPlacesItsGroupsWhereTheDrawsSayAndRedrawsEveryTwentyOneSteps) {
  world_basin(0, 0, 256, 256, 0.0f, 0.0f, 0.0f);
  const int groups = 3;
  const u64 seed = seed_for_groups(groups);
  const WaterPlan plan = plan_water(seed);
  game_rnd.state = seed;
  presim_progress.clear();
  set_loading_screen_presenter(record_presim_progress);
  populate_world();
  set_loading_screen_presenter(nullptr);

  ASSERT_EQ(WaterSource::instances.size(), 4 * groups);
  for (int i = 0; i < 4 * groups; i++) {
    const WaterSource* w = WaterSource::instances[i];
    EXPECT_FLOAT_EQ(w->pos.getX(), plan.points[i].getX()) << i;
    EXPECT_FLOAT_EQ(w->pos.getZ(), plan.points[i].getY()) << i;
    EXPECT_FLOAT_EQ(w->amount, plan.points[i].getZ()) << i;
    EXPECT_FLOAT_EQ(w->radius, 3.0f);
    EXPECT_TRUE(w->hideMarker);
  }
  // 2,400 steps of 0.05 s, the screen drawn before steps 0, 21, 42 ... 2,394.
  ASSERT_EQ(presim_progress.size(), 115u);
  float clock = 0.0f;
  for (int step = 0; step < 2400; step++, clock += 0.05f)
    if (step % 21 == 0) EXPECT_FLOAT_EQ(presim_progress[step / 21], clock / 120.0f) << "step " << step;
}

TEST_F(Population, CreatePlayerAtTheOriginWithItsBar) {
  create_player();
  ASSERT_NE(cur_player, nullptr);
  EXPECT_FLOAT_EQ(cur_player->pos.getX(), 0.0f);
  EXPECT_EQ(cur_player->spells[0], spell_grid[0]);
  EXPECT_EQ(cur_player->spells[1], spell_grid[9]);
}

int alive_wyverns() {
  int n = 0;
  for (WyvernMonster* w : WyvernMonster::instances) n += w->isAlive();
  return n;
}

TEST_F(Population, WyvernsComeEveryFiveSecondsUpToThreeAliveAndTwentyAWorld) {
  world_flat(5.0f);
  cur_player = new Player(float4(128, 0, 128, 1));
  monsters_enabled = true;
  // The first comes when the countdown from 5 s runs out, 10 under the ground at a drawn cell.
  Rnd expect = game_rnd;
  int ticks = tick_until([] { return !WyvernMonster::instances.empty(); }, 200);
  EXPECT_GE(ticks, 100);
  EXPECT_LE(ticks, 102);
  ASSERT_EQ(WyvernMonster::instances.size(), 1);
  EXPECT_EQ(wyverns_spawned, 1);
  const float x = float(expect.next() & 255), z = float(expect.next() & 255);
  const float4 spawn = WyvernMonster::instances[0]->prevPoints[0];
  // Near: the chain's wrap after the first move quantises positions to 1/2048.
  EXPECT_NEAR(spawn.getX(), x, 1e-3f) << "x drawn first";
  EXPECT_NEAR(spawn.getZ(), z, 1e-3f);
  EXPECT_NEAR(spawn.getY(), -5.0f, 1e-3f) << "10 under the ground";

  // Three alive: the countdown waits.
  tick_until([] { return alive_wyverns() == 3; }, 400);
  ASSERT_EQ(alive_wyverns(), 3);
  sim_ticks(200);
  EXPECT_EQ(alive_wyverns(), 3);
  EXPECT_FLOAT_EQ(wyvern_timer, WYVERN_INTERVAL) << "held at the interval";

  // With the timer run out and three alive nothing comes; one dies and the next tick brings another.
  wyvern_timer = 0.0f;
  sim_ticks(5);
  EXPECT_EQ(WyvernMonster::instances.size(), 3);
  EXPECT_LE(wyvern_timer, 0.0f);
  WyvernMonster::instances[0]->addDamage(100.0f);
  sim_tick();
  EXPECT_EQ(WyvernMonster::instances.size(), 3);
  sim_tick();
  EXPECT_EQ(alive_wyverns(), 3);
  EXPECT_EQ(wyverns_spawned, 4);

  // Twenty to a world: then none until populate_world resets the count.
  wyverns_spawned = MAX_WYVERNS_PER_WORLD;
  toggle_monsters();
  EXPECT_EQ(WyvernMonster::instances.size(), 3) << "killed, listed until the purge";
  sim_tick();
  EXPECT_EQ(WyvernMonster::instances.size(), 0) << "turning monsters off kills them";
  toggle_monsters();
  sim_ticks(300);
  EXPECT_EQ(WyvernMonster::instances.size(), 0);
  EXPECT_LE(wyvern_timer, 0.0f);
  wyverns_spawned = 0;
  sim_tick();
  EXPECT_EQ(WyvernMonster::instances.size(), 1) << "at once, the timer having run out";
}

TEST_F(Population, AFullCastleSummonsOnePortalAndStopsTheWyverns) {
  world_flat(5.0f);
  Player* p = cur_player = new Player(float4(128, 0, 128, 1));
  monsters_enabled = true;
  wyvern_timer = 0.0f;
  CastleObject* c = new CastleObject(float4(60, 0, 60, 1), p);
  c->maxGatherers = 0;
  c->mana = 29.9f;
  p->manaBonus = 29.9;
  sim_tick();
  EXPECT_EQ(WorldPortal::instances.size(), 0);
  EXPECT_EQ(WyvernMonster::instances.size(), 1);
  EXPECT_FALSE(portal_ready());

  new ManaBall(float4(62, 6, 62, 1), float4(), 0.2f);
  tick_until([&] { return c->mana > 30.0f; }, 40);
  EXPECT_NEAR(c->mana, 30.1f, 1e-5f);
  EXPECT_TRUE(portal_ready());
  EXPECT_EQ(WorldPortal::instances.size(), 0) << "the director looks first thing in the next pass";
  sim_tick();
  ASSERT_EQ(WorldPortal::instances.size(), 1);
  EXPECT_FLOAT_EQ(WorldPortal::instances[0]->pos.getY(), 10.0f) << "5 above the land after its first update";
  wyvern_timer = 0.0f;
  sim_ticks(100);
  EXPECT_EQ(WorldPortal::instances.size(), 1);
  EXPECT_EQ(wyverns_spawned, 1) << "no wyvern while the castle is full";
  EXPECT_TRUE(mana_balanced(p));
}

}  // namespace
