// The object family's lifecycle: registries, deferred deletion, the update pass, the mass kills, kind sets
// and the fatal stubs.
#include "game/compiler/gameobj.h"
#include "game/compiler/manaBall.h"
#include "game/compiler/missiles.h"
#include "game/compiler/objGrid.h"
#include "game/compiler/player.h"
#include "game/compiler/staticObjects.h"
#include "game/renderInst.h"
#include "game/trailFx.h"
#include "harness.h"

namespace {

// A probe with a kind set of its own that counts its kill callbacks.
class Probe : public PositionedObj {
 public:
  int onKillCalls = 0;
  void onKill() override {
    onKillCalls++;
    leaveGrid();
  }
  bool isKindOf(int bit) const override { return kind_set_has(kind_set(1, 2, 4), bit); }
};

using ObjectModel = SimWorld;

TEST_F(ObjectModel, KillQueuesOnceAndPurgeDeletesWithWeakReferencesCleared) {
  Probe* p = new Probe;
  WeakRef<Probe> ref(p);
  p->updateGridCell(float4(10, 10, 12, 12));
  p->kill();
  p->kill();
  EXPECT_EQ(kill_list.size(), 1);
  EXPECT_EQ(p->onKillCalls, 1);
  EXPECT_EQ(p->getGridCell(), -1);
  // Killed but not purged: still registered and still readable.
  EXPECT_EQ(GameObj::instances.find(p), 0);
  EXPECT_EQ(ref.get(), p);
  purge_killed();
  EXPECT_EQ(ref.get(), nullptr);
  EXPECT_TRUE(GameObj::instances.empty());
  EXPECT_TRUE(kill_list.empty());
}

TEST_F(ObjectModel, PurgeFillsGapsFromTheEnd) {
  Probe* a = new Probe;
  Probe* b = new Probe;
  Probe* c = new Probe;
  Probe* d = new Probe;
  b->kill();
  purge_killed();
  ASSERT_EQ(GameObj::instances.size(), 3);
  EXPECT_EQ(GameObj::instances[0], a);
  EXPECT_EQ(GameObj::instances[1], d);
  EXPECT_EQ(GameObj::instances[2], c);
}

TEST_F(ObjectModel, EveryObjectIsInExactlyItsTwoLists) {
  new Fireball(float4(10, 50, 10, 1), float4(0, 1, 0, 0), nullptr);
  add_water_source(float4(30, 0, 30, 1), 3.0f, 5.0f);
  new ManaBall(float4(50, 5, 50, 1), float4::zero(), 1.0f);
  EXPECT_EQ(GameObj::instances.size(), 3);
  EXPECT_EQ(Fireball::instances.size(), 1);
  EXPECT_EQ(WaterSource::instances.size(), 1);
  EXPECT_EQ(ManaBall::instances.size(), 1);
  EXPECT_EQ(Waterball::instances.size(), 0);
}

TEST_F(ObjectModel, MissileThatHitsIsPurgedAtTheEndOfTheSamePass) {
  // A missile hitting the land is killed by its own update and purged at the end of the same pass.
  Fireball* f = new Fireball(float4(10, 0.2f, 10, 1), float4(0, -1, 0, 0), nullptr);
  WeakRef<Fireball> ref(f);
  sim_tick();
  EXPECT_EQ(ref.get(), nullptr);
  EXPECT_TRUE(Fireball::instances.empty());
  EXPECT_TRUE(GameObj::instances.empty());
}

TEST_F(ObjectModel, ObjectsCreatedDuringThePassFollowTheListOrder) {
  // A water-source missile's hit makes a WaterSource, whose list comes before the missiles': its first
  // update is in the next tick. A ManaBall list comes after the missiles': a ball made by a missile's hit
  // would be updated in the same pass.
  world_flat(0.0f);
  new WaterSourceMissile(float4(100, 0.2f, 100, 1), float4(0, -1, 0, 0), nullptr);
  const double before = total_water();
  sim_tick();
  ASSERT_EQ(WaterSource::instances.size(), 1);
  EXPECT_EQ(WaterSource::instances[0]->getGridCell(), -1) << "a new object enters the grid at its first update";
  EXPECT_EQ(total_water(), before) << "the source made in this pass pours only from the next tick";
  sim_tick();
  EXPECT_GT(total_water(), before);
  EXPECT_GE(WaterSource::instances[0]->getGridCell(), 0);
}

TEST_F(ObjectModel, KillAllSparesPlayerSpellsAndPurgesEverythingElse) {
  new Fireball(float4(10, 50, 10, 1), float4(0, 1, 0, 0), nullptr);
  new ManaBall(float4(50, 5, 50, 1), float4::zero(), 1.0f);
  Stone1StaticObject* s = new Stone1StaticObject(20, 20);
  ASSERT_FALSE(s->isKilled());
  sim_tick();
  EXPECT_GT(grid_population(), 0);
  kill_all_objects();
  EXPECT_TRUE(GameObj::instances.empty());
  EXPECT_TRUE(ManaBall::instances.empty());
  EXPECT_TRUE(Stone1StaticObject::instances.empty());
  EXPECT_EQ(grid_population(), 0);
}

TEST_F(ObjectModel, PurgeWithNothingKilledTouchesNothing) {
  Probe* a = new Probe;
  Probe* b = new Probe;
  purge_killed();
  ASSERT_EQ(GameObj::instances.size(), 2);
  EXPECT_EQ(GameObj::instances[0], a);
  EXPECT_EQ(GameObj::instances[1], b);
}

// Scatters a mana ball when it dies, as a castle with stored mana does.
class Scatterer : public PositionedObj {
 public:
  explicit Scatterer(float4 p) { pos = prevPos = p; }
  bool isKindOf(int bit) const override { return kind_set_has(kind_set(1, 2, 4, 6, 9), bit); }
  void onKill() override {
    leaveGrid();
    new ManaBall(pos + float4(0, 2, 0, 0), float4::zero(), 1.0f);
  }
};

TEST_F(ObjectModel, KillAllAlsoKillsWhatItsOwnKillsCreate) {
  for (int i = 0; i < 5; i++) new Scatterer(float4(20.0f * float(i), 0, 40, 1));
  ManaBall* old = new ManaBall(float4(90, 3, 90, 1), float4::zero(), 1.0f);
  sim_ticks(2);
  ASSERT_GE(old->trails[0], 0);
  kill_all_objects();
  EXPECT_TRUE(GameObj::instances.empty()) << "no ball of the old world survives into the new one";
  EXPECT_TRUE(ManaBall::instances.empty());
  trails_reset();
  // With no ball left to feed a reset trail, the whole pool can be handed out again.
  for (int i = 0; i < MAX_TRAILS; i++) ASSERT_EQ(trail_alloc(float4::zero(), float4::zero(), float4::zero(), 1, 0), i);
}

// A player whose update tries to empty the world in the middle of the object pass.
class PurgingPlayer : public Player {
 public:
  using Player::Player;
  void update(float) override { kill_all_objects(); }
};

TEST_F(ObjectModel, MassKillsAreRefusedInsideTheUpdatePass) {
  EXPECT_EXIT(
      {
        new PurgingPlayer(float4(10, 0, 10, 1));
        update_objects(TICK);
      },
      ::testing::ExitedWithCode(100), "failed ASSERT\\(!in_update_pass\\(\\)\\)");
}

struct KindCase {
  const char* name;
  uint64_t set;
};

TEST(KindSets, SharedTraitsFollowTheOperationsEachClassHas) {
  const KindCase concrete[] = {
      {"Player", KINDS_PLAYER},           {"WaterSource", KINDS_WATER_SOURCE},
      {"Fireball", KINDS_FIREBALL},       {"WaterSinkMissile", KINDS_WATER_SINK_MISSILE},
      {"WyvernMonster", KINDS_WYVERN},    {"Stone1StaticObject", KINDS_STONE1},
      {"ManaGatherer", KINDS_MANA_GATHERER}, {"CastleObject", KINDS_CASTLE},
      {"CastleMissile", KINDS_CASTLE_MISSILE}, {"ManaBall", KINDS_MANA_BALL},
      {"WorldPortal", KINDS_WORLD_PORTAL},
  };
  for (const KindCase& c : concrete) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(kind_set_has(c.set, KIND_GAME_OBJECT));
    EXPECT_TRUE(kind_set_has(c.set, KIND_IN_GRID));
    EXPECT_TRUE(kind_set_has(c.set, 9));
    EXPECT_FALSE(kind_set_has(c.set, KIND_SPELL));
    EXPECT_FALSE(kind_set_has(c.set, 0));
    EXPECT_EQ(kind_set_has(c.set, 4), kind_set_has(c.set, 6)) << "position bits come together";
    EXPECT_EQ(kind_set_has(c.set, 7), kind_set_has(c.set, KIND_BALL));
    EXPECT_EQ(kind_set_has(c.set, 11), kind_set_has(c.set, KIND_BALL));
    for (int bit = 48; bit < 64; bit++) EXPECT_FALSE(kind_set_has(c.set, bit));
  }
  EXPECT_FALSE(kind_set_has(KINDS_GAMEOBJ, KIND_IN_GRID));
  for (int i = 0; i < 9; i++) EXPECT_EQ(kinds_missile_spell(i), kind_set(27, 28 + i));
}

TEST(KindSets, BitsOutsideTheWordAreInNoSet) {
  const uint64_t all = ~uint64_t(0);
  for (int bit : {-1, 64, 65, 100, 1 << 20}) EXPECT_FALSE(kind_set_has(all, bit)) << bit;
  EXPECT_TRUE(kind_set_has(all, 63));
}

// The passes pick their objects by kind bit; each class with a bit must answer the operations the bit
// stands for, or the pass would hit a fatal stub.
TEST_F(ObjectModel, EveryClassAnswersTheOperationsItsKindBitsPromise) {
  cur_player = new Player(float4(10, 0, 10, 1));
  new Fireball(float4(20, 5, 20, 1), float4(1, 0, 0, 0), nullptr);
  new Waterball(float4(20, 5, 20, 1), float4(1, 0, 0, 0), nullptr);
  new FaultMissile(float4(20, 5, 20, 1), float4(1, 0, 0, 0), nullptr);
  new HouseMissile(float4(20, 5, 20, 1), float4(1, 0, 0, 0), nullptr);
  new CraterMissile(float4(20, 5, 20, 1), float4(1, 0, 0, 0), nullptr);
  new HillMissile(float4(20, 5, 20, 1), float4(1, 0, 0, 0), nullptr);
  new PitMissile(float4(20, 5, 20, 1), float4(1, 0, 0, 0), nullptr);
  new WaterSourceMissile(float4(20, 5, 20, 1), float4(1, 0, 0, 0), nullptr);
  new WaterSinkMissile(float4(20, 5, 20, 1), float4(1, 0, 0, 0), nullptr);
  add_water_source(float4(30, 0, 30, 1), 3.0f, 5.0f);
  new Stone1StaticObject(40, 40);
  new ManaBall(float4(50, 5, 50, 1), float4::zero(), 1.0f);
  sim_tick();
  ASSERT_EQ(GameObj::instances.size(), 13);
  DebugCapture cap;
  debug_vis_set_backend(&cap);
  debug_vis_begin();
  for (GameObj* o : GameObj::instances) {
    SCOPED_TRACE(o->className());
    EXPECT_TRUE(o->isKindOf(KIND_IN_GRID));
    if (o != cur_player) {
      EXPECT_GE(o->getGridCell(), 0) << "filed by its update (the player by its control step)";
    }
    if (o->isKindOf(KIND_DEBUG_DRAWN)) o->renderDebug(0.0f, 0.5f);
    if (o->isKindOf(KIND_RENDERED)) o->render(0.0f, 0.5f);
    if (o->isKindOf(KIND_SHADOW)) o->renderShadow(0.0f, 0.5f);
    if (o->isKindOf(KIND_POSITION)) {
      o->setPos(o->interpPos(0.5f));
      EXPECT_EQ(movemask(o->getPos() == o->getPos()), 15);
    }
    if (o->isKindOf(KIND_BALL)) {
      float4 push;
      EXPECT_TRUE(o->testBallColl(o->getPos(), o->getRadius()));
      EXPECT_TRUE(o->collideBall(o->getPos(), 0.1f, &push));
      o->collideWithObjects(&push);
      o->placeOnGround();
      EXPECT_NEAR(o->calcLandDepth().getX(), 0.0f, 1e-4f);
      EXPECT_FALSE(o->collidesWithGround());
    }
    if (o->isKindOf(KIND_HEALTH)) {
      EXPECT_TRUE(o->isAlive() && !o->isDead());
      EXPECT_EQ(o->healthRatio(), 1.0f);
    }
  }
  debug_vis_end();
  debug_vis_set_backend(nullptr);
  EXPECT_FALSE(cap.draws.empty());
  inst_stone1.batch.clear();
}

// A bare game object: every slot from reset to addMana is the fatal stub.
class Bare : public GameObj {};

TEST(StubsDeathTest, UnimplementedSlotsEndTheProgramNamingTheOperation) {
  EXPECT_EXIT((new Bare)->getPos(), ::testing::ExitedWithCode(100), "pure virtual call GameObj::getPos\\(\\)");
  EXPECT_EXIT((new Bare)->addMana(1.0f), ::testing::ExitedWithCode(100), "pure virtual call GameObj::addMana\\(\\)");
  EXPECT_EXIT((new Spell)->castSpell(float4::zero(), float4::zero(), nullptr), ::testing::ExitedWithCode(100),
              "pure virtual call Spell::castSpell\\(\\)");
}

}  // namespace
