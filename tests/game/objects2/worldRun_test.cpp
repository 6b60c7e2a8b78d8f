// Whole-world runs: the mana balance through castles, gatherers, wyvern deaths and new worlds; the new world
// that the portal makes; the object pass refusing mass kills and purges; and a long soak on a generated,
// populated world with a random player.
#include <cmath>
#include <cstring>
#include "core/rnd.h"
#include "game/compiler/castle.h"
#include "game/compiler/gameHooks.h"
#include "game/compiler/gatherer.h"
#include "game/compiler/manaBall.h"
#include "game/compiler/missiles.h"
#include "game/compiler/objGrid.h"
#include "game/compiler/player.h"
#include "game/compiler/population.h"
#include "game/compiler/portal.h"
#include "game/compiler/spells.h"
#include "game/compiler/wyvern.h"
#include "game/trailFx.h"
#include "objects2Util.h"
#include "world/hmGen.h"
#include "world/hmWater.h"
#include "world/hmap.h"

namespace {

using WorldRun = SimWorld;

// Counts the unused trails by walking the free list through nextFree until a negative index ends
// it. Comparing the result with MAX_TRAILS shows whether every trail was given back.
int free_trails() {
  int n = 0;
  for (int i = trail_free_head; i >= 0; i = trail_pool[i].nextFree) n++;
  return n;
}

// Checks the mana account after every tick, so a failure names the first tick at which mana
// appeared or vanished. The random choices come from a fixed seed, which makes a failing run
// repeatable.
TEST_F(WorldRun, ManaStaysAccountedThroughCastleGatherersWyvernDeathsAndNewWorlds) {
  world_flat(2.0f);
  Rnd choices{99};
  Player* p = cur_player = new Player(float4(128, 0, 128, 1));
  monsters_enabled = true;
  wyvern_timer = 1.0f;
  CastleObject* c = new CastleObject(float4(128, 0, 128, 1), p);
  (void)c;
  // In each 150 ticks the first listed wyvern takes 10 damage once, at tick 75, 225 and so on;
  // that is a fresh wyvern's whole health, so it dies in one blow and scatters its mana.
  for (int tick = 0; tick < 3000; tick++) {
    // Wyverns die now and then; balls fall here and there.
    if (tick % 150 == 75 && !WyvernMonster::instances.empty()) WyvernMonster::instances[0]->addDamage(10.0f);
    if (tick % 40 == 0)
      new ManaBall(float4(128 + 40 * choices.uniformSigned(), 10, 128 + 40 * choices.uniformSigned(), 1), float4(),
                   0.2f + choices.uniform());
    if (tick == 2000) {
      // A new world: everything but the player goes, the castle scattering its store on the way.
      new_world();
      // The account must already balance here, before the second castle is built or a tick runs.
      ASSERT_TRUE(mana_balanced(p));
      c = new CastleObject(float4(60, 0, 60, 1), p);
    }
    sim_tick();
    ASSERT_TRUE(mana_balanced(p)) << "tick " << tick;
    // Tick 1999 is the last one before the world change, so the first castle's store is read while
    // it still stands.
    if (tick == 1999) EXPECT_GT(static_cast<CastleObject*>(p->castle.get())->mana, 0.0f) << "gatherers delivered";
  }
  EXPECT_GT(wyverns_spawned, 0);
}

// Builds a world with a castle, gatherers, balls, a portal, a wyvern and a castle missile, then
// leaves it through the portal spell and checks what is left in every list, reference and pool.
TEST_F(WorldRun, UsingThePortalLeavesOnlyThePlayerAndItsSpells) {
  Player* p = cur_player = new Player(float4(128, 0, 128, 1));
  init_spell_bar();
  CastleObject* c = new CastleObject(float4(140, 0, 140, 1), p);
  sim_ticks(60);
  // Must hold before gatherers[0] is dereferenced below.
  ASSERT_EQ(c->gatherers.size(), 3);
  c->mana = 30.0f;
  c->gatherers[0].get()->mana = 1.5f;
  // The mana placed by hand has to be entered by hand too: 30 in the castle and 1.5 on the
  // gatherer make 31.5. Without it the balance check further down would fail.
  p->manaBonus = 31.5;
  for (int i = 0; i < 5; i++) new ManaBall(float4(100.0f + i, 5, 100, 1), float4(), 0.5f);
  // With 30 in the castle's store, a single tick must bring the portal.
  sim_tick();
  ASSERT_EQ(WorldPortal::instances.size(), 1);
  WorldPortal* portal = WorldPortal::instances[0];
  new WyvernMonster(float4(30, 30, 30, 1));
  (new CastleMissile(float4(50, 60, 50, 1), float4(0, -1, 0, 0), p))->setPlayer(p);
  sim_tick();
  ASSERT_TRUE(mana_balanced(p));

  p->mana = 30.0f;
  // Slot 7 holds the portal spell. The cast point is 3 off in x and z, about 4.2 from the portal
  // and well inside its range of 20, and the mana just set is exactly the cost.
  spell_grid[7]->castSpell(portal->pos + float4(3, 0, 3, 0), float4(0, 0, 1, 0), p);
  EXPECT_EQ(upcalls.newWorld, 1);
  EXPECT_EQ(upcalls.resetView, 1);
  ASSERT_EQ(GameObj::instances.size(), 1);
  EXPECT_EQ(GameObj::instances[0], p);
  EXPECT_EQ(ManaBall::instances.size(), 0) << "balls the dying castle and gatherers scattered die with the world";
  EXPECT_EQ(Spell::instances.size(), 6);
  EXPECT_EQ(p->castle.get(), nullptr);
  EXPECT_EQ(p->castleMissile.get(), nullptr);
  EXPECT_EQ(p->manaBonus, 0.0);
  // The player counts in the grid only if it has a cell; a negative cell means it is not entered.
  EXPECT_EQ(grid_population(), p->getGridCell() >= 0 ? 1 : 0);
  // Everything that died must have returned its trails, or the pool would shrink with each new
  // world.
  EXPECT_EQ(free_trails(), MAX_TRAILS);
  // The new world runs on: trails are allocated afresh without tripping over old indices.
  for (int i = 0; i < 3; i++) new ManaBall(float4(80, 5, 80, 1), float4(), 1.0f);
  sim_ticks(20);
  EXPECT_TRUE(mana_balanced(p));
}

// Shows two ways a reference goes null. Most still name a killed object until purge_killed runs,
// while the player's castleMissile is cleared by the kill itself. Code that reads a reference
// between kill and purge can therefore meet a dead object.
TEST_F(WorldRun, WeakReferencesReadNullOnceTheirObjectsArePurged) {
  Player* p = cur_player = new Player(float4(128, 0, 128, 1));
  CastleObject* c = new CastleObject(float4(140, 0, 140, 1), p);
  sim_ticks(25);
  ASSERT_EQ(c->gatherers.size(), 2);
  ManaGatherer* g = c->gatherers[1].get();
  WyvernMonster* w = new WyvernMonster(float4(30, 30, 30, 1));
  CastleMissile* m = new CastleMissile(float4(50, 60, 50, 1), float4(0, 1, 0, 0), p);
  m->setPlayer(p);

  g->kill();
  EXPECT_EQ(c->gatherers[1].get(), g) << "killed, not yet purged";
  purge_killed();
  EXPECT_EQ(c->gatherers[1].get(), nullptr);

  c->kill();
  EXPECT_EQ(p->castle.get(), c) << "the owner still names it until the purge";
  purge_killed();
  EXPECT_EQ(p->castle.get(), nullptr);
  // Of the two gatherers one was purged above; the other outlives its castle and must cope with a
  // null reference to it.
  ASSERT_EQ(ManaGatherer::instances.size(), 1);
  EXPECT_EQ(ManaGatherer::instances[0]->castle.get(), nullptr);

  m->kill();
  EXPECT_EQ(p->castleMissile.get(), nullptr) << "cleared at once by the kill";
  purge_killed();

  EXPECT_EQ(w->target.get(), p);
  p->kill();
  // This pointer is cleared by hand before the purge, so that it does not go on naming a purged
  // player.
  cur_player = nullptr;
  purge_killed();
  EXPECT_EQ(w->target.get(), nullptr);
  sim_ticks(5);
  EXPECT_TRUE(w->isAlive()) << "it flies on without a target";
}

// A player whose update tries what only the tick may do.
template <void (*Forbidden)()>
class RoguePlayer : public Player {
 public:
  // The new object is not stored by the tests; Player's constructor enters it in the lists, which
  // is how update_objects reaches it and runs the forbidden call.
  RoguePlayer() : Player(float4(10, 0, 10, 1)) {}
  void update(float) override { Forbidden(); }
};

// EXPECT_EXIT runs each block in a child process, so the failed assertion ends the child and not
// the test run. The double backslashes make the brackets literal in the pattern matched against
// its error output.
TEST_F(WorldRun, PurgeAndMassKillInsideTheObjectPassAreRefused) {
  EXPECT_EXIT(
      {
        new RoguePlayer<purge_killed>;
        update_objects(TICK);
      },
      ::testing::ExitedWithCode(100), "failed ASSERT\\(!in_update_pass\\(\\)\\)");
  EXPECT_EXIT(
      {
        new RoguePlayer<kill_all_objects>;
        update_objects(TICK);
      },
      ::testing::ExitedWithCode(100), "failed ASSERT\\(!in_update_pass\\(\\)\\)");
}

::testing::AssertionResult positions_finite() {
  // A NaN is unequal to itself, so q == q fails in that lane and the mask drops below 15. An
  // infinite height equals itself and is caught by the 1e6 bound instead.
  for (GameObj* o : GameObj::instances) {
    if (o->isKindOf(KIND_POSITION)) {
      const float4 q = o->getPos();
      if (movemask(q == q) != 15 || std::fabs(q.getY()) > 1e6f)
        return ::testing::AssertionFailure() << o->className() << " at a non-finite position";
    }
  }
  // The body points are checked separately, since getPos gives only one position for each object.
  for (WyvernMonster* w : WyvernMonster::instances)
    for (const float4& q : w->points)
      if (movemask(q == q) != 15) return ::testing::AssertionFailure() << "a wyvern point is not finite";
  return ::testing::AssertionSuccess();
}

// 20 minutes of play: water, relaxation, trails and objects every tick; a random player moving and casting
// every spell of the bar; balls dropped now and then so the castle fills, the portal comes and is used.
TEST_F(WorldRun, SoakOnAGeneratedPopulatedWorld) {
  game_rnd.state = 0x5EED0001u;
  hm_clear();
  hm_generate();
  populate_world();
  create_player();
  Player* p = cur_player;
  p->placeOnGround();
  p->infiniteMana = true;
  monsters_enabled = true;
  Rnd choices{4711};
  // The filled slots of the bar; the others are null and could not be put in a hand.
  const int bar[] = {0, 1, 2, 6, 7, 9};
  int worlds = 0, portals = 0, maxObjects = 0, casts = 0;
  for (int tick = 0; tick < 24000; tick++) {
    if (tick % 40 == 0) p->setSpell(int(choices.next() & 1), spell_grid[bar[choices.next() % 6]]);
    // Pitch stays within 1.2 radians, short of straight up or down at about 1.57, so the view
    // direction always keeps a horizontal part.
    const float yaw = choices.uniform() * 6.2831853f, pitch = choices.uniformSigned() * 1.2f;
    const float4 fwd(std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch), 0);
    float4x4 camera = camera_looking(p->pos, fwd);
    const CastleObject* castle = static_cast<const CastleObject*>(p->castle.get());
    if (castle && tick % 60 == 0)
      new ManaBall(castle->pos + float4(6 * choices.uniformSigned(), 8, 6 * choices.uniformSigned(), 0), float4(),
                   0.5f + choices.uniform());
    bool left = choices.next() % 6 == 0, right = choices.next() % 9 == 0;
    // Every 200 ticks the player is set 4 units from the portal on its -z side, looking along +z
    // straight at it, which is well within the spell's range.
    if (!WorldPortal::instances.empty() && tick % 200 == 0) {
      // Walk up to the portal and use it.
      p->setPos(WorldPortal::instances[0]->pos + float4(0, 0, -4, 0));
      p->setSpell(0, spell_grid[7]);
      camera = camera_looking(p->pos, float4(0, 0, 1, 0));
      left = true;
      portals++;
    }
    // Both globals follow the camera before the step, because objects such as the portal's ring of
    // trails place themselves by the camera.
    camera_matrix = camera;
    view_center = camera.r3;
    // The counter is never reset here, so a change across player_step is what tells that this step
    // made a new world.
    const int before = upcalls.newWorld;
    player_step(camera, choices.next() % 3 ? fwd * 0.4f : float4::zero(), left, right);
    casts += left + right;
    if (upcalls.newWorld != before) {
      worlds++;
      // A new world keeps only the player and the spells, so it has to be populated again before
      // play goes on.
      populate_world();
      p->infiniteMana = true;
    }
    hm_simulate_water(TICK);
    ASSERT_TRUE(mana_balanced(p)) << "tick " << tick;
    ASSERT_TRUE(positions_finite()) << "tick " << tick;
    if (GameObj::instances.size() > maxObjects) maxObjects = GameObj::instances.size();
    if (tick % 500 == 0) ASSERT_EQ(grid_violation(), "") << "tick " << tick;
  }
  EXPECT_GT(worlds, 0) << "the portal was reached and used";
  EXPECT_GT(wyverns_spawned + worlds, 0);
  EXPECT_LT(maxObjects, 4000) << "the population stays bounded";
  // This counts button presses, not successful casts. A press on the left comes about once in 6
  // ticks and on the right once in 9, some 6,700 over the run.
  EXPECT_GT(casts, 1000);
  RecordProperty("worlds", worlds);
  RecordProperty("max_objects", maxObjects);
}

}  // namespace
