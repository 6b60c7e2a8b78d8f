// Castles: the castle missile that raises one, the build cycle with its gatherers, absorption, the scatter
// of stored mana, and the weak references around them.
#include <cstring>
#include <vector>
#include "core/rnd.h"
#include "game/compiler/castle.h"
#include "game/compiler/gatherer.h"
#include "game/compiler/manaBall.h"
#include "game/compiler/player.h"
#include "game/compiler/spells.h"
#include "objects2Util.h"
#include "world/hmStamps.h"
#include "world/hmap.h"

namespace {

using Castles = SimWorld;

int building_cells() {
  int n = 0;
  for (const GroundCell& g : hm_ground) n += g.landType() == LAND_BUILDING;
  return n;
}

// A negative tile marks a gap in the template, so only covered cells count towards what a stamp
// should turn into LAND_BUILDING.
int template_tiles() {
  const BuildingTemplate& t = building_templates[0];
  int n = 0;
  for (int z = 0; z < t.h; z++)
    for (int x = 0; x < t.w; x++) n += t.tile(x, z) >= 0;
  return n;
}

// A castle whose next update is a build step, with its balls already filed in the grid.
CastleObject* castle_at(float4 p) {
  CastleObject* c = new CastleObject(p, cur_player);
  // Holds the build step off for 100 s; a test sets the timer to 0 once its balls are in the grid.
  c->buildTimer = 100.0f;
  c->firstStamp = false;
  // No gatherers, so only the castle itself can take balls.
  c->maxGatherers = 0;
  return c;
}

TEST_F(Castles, CastStraightDownBuildsAndStaffsItselfOneStepASecond) {
  Player* p = cur_player = new Player(float4(100, 0, 100, 1));
  p->mana = 3.0f;
  CastleSpell& spell = *new CastleSpell;  // spells live on the program heap; the fixture purges them
  // From height 10 the missile is at 7.5, 5, 2.5 and then 0, the height of the land. The cast
  // costs 1 of the 3 mana.
  spell.castSpell(float4(128, 10, 128, 1), float4(0, -1, 0, 0), p);
  EXPECT_FLOAT_EQ(p->mana, 2.0f);
  ASSERT_NE(p->castleMissile.get(), nullptr);

  int tick = 0;
  while (!p->castle.get() && tick < 10) sim_tick(), tick++;
  EXPECT_EQ(tick, 4) << "the missile falls 2.5 a tick and touches the land in its fourth move";
  CastleObject* c = static_cast<CastleObject*>(p->castle.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->owner.get(), p);
  EXPECT_EQ(p->castleMissile.get(), nullptr) << "the spell is free again";
  EXPECT_EQ(c->gatherers.size(), 0) << "the castle list comes before the missiles': first update next tick";
  EXPECT_EQ(building_cells(), 0);

  sim_tick();
  EXPECT_EQ(c->gatherers.size(), 1);
  EXPECT_EQ(building_cells(), template_tiles());
  // Tile (9, 9) lands on the castle's own cell, so that cell is a building only if the template
  // has a tile there.
  EXPECT_EQ(hm_ground[hm_index(128, 128)].landType() == LAND_BUILDING, building_templates[0].tile(9, 9) >= 0);

  // One more gatherer per build step, a fixed number of ticks apart, up to five.
  std::vector<int> steps{tick + 1};
  // A copy of the targets after the founding stamp, to show that the later steps leave them
  // unchanged.
  std::vector<float> targets(hm_target_height, hm_target_height + HMAP_CELLS);
  // tick + 1 has already run, so counting starts one later. The 198 ticks have room for about nine
  // more steps, so stopping at five shows the limit.
  for (int t = tick + 2; t < tick + 200; t++) {
    const int before = c->gatherers.size();
    sim_tick();
    if (c->gatherers.size() != before) steps.push_back(t);
  }
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(c->gatherers.size(), 5);
  EXPECT_EQ(ManaGatherer::instances.size(), 5);
  const int interval = steps[1] - steps[0];
  // One second is 20 ticks of 0.05 s, or 21 if rounding leaves the timer just short of running
  // out.
  EXPECT_GE(interval, 20);
  EXPECT_LE(interval, 21);
  for (size_t i = 1; i < steps.size(); i++) EXPECT_EQ(steps[i] - steps[i - 1], interval);
  EXPECT_EQ(0, memcmp(targets.data(), hm_target_height, sizeof hm_target_height))
      << "later stamps keep the base the castle was founded on";

  // A dead gatherer is replaced at the next build step, not before.
  ManaGatherer* g = c->gatherers[2].get();
  ManaGatherer* moved = c->gatherers[4].get();
  g->kill();
  // Half a second left keeps the next tick from being a build step, so the empty slot can be seen
  // first.
  c->buildTimer = 0.5f;
  sim_tick();
  EXPECT_EQ(c->gatherers[2].get(), nullptr) << "the purge cleared the reference";
  EXPECT_EQ(ManaGatherer::instances.size(), 4);
  while (c->buildTimer < 0.9f) sim_tick();
  // The loop above ends once the timer, counting down from 0.5, has been set back to about 1 by a
  // build step.
  EXPECT_EQ(c->gatherers.size(), 5);
  EXPECT_EQ(c->gatherers[2].get(), moved) << "the last reference moved into the gap and still follows";
  EXPECT_EQ(ManaGatherer::instances.size(), 5);
  EXPECT_TRUE(mana_balanced(p));
}

TEST_F(Castles, CastleMissileBuildsOnlyForAPlayerStillThere) {
  Player* p = cur_player = new Player(float4(100, 0, 100, 1));
  CastleMissile* m = new CastleMissile(float4(50, 1, 50, 1), float4(0, -1, 0, 0), p);
  // setPlayer links missile and player; the constructor's player argument alone does not, as the
  // orphan below shows.
  m->setPlayer(p);
  EXPECT_EQ(p->castleMissile.get(), m);
  sim_tick();
  ASSERT_EQ(CastleObject::instances.size(), 1);
  EXPECT_EQ(p->castle.get(), CastleObject::instances[0]);
  EXPECT_FLOAT_EQ(CastleObject::instances[0]->pos.getX(), 50.0f);

  CastleMissile* orphan = new CastleMissile(float4(150, 1, 150, 1), float4(0, -1, 0, 0), p);
  sim_tick();
  EXPECT_EQ(CastleMissile::instances.size(), 0) << "landed";
  EXPECT_EQ(CastleObject::instances.size(), 1) << "no player reference, no castle";
  (void)orphan;

  // Into the sky it lives 2.56 s: 51 moves, gone in the 52nd update.
  WeakRef<CastleMissile> up(new CastleMissile(float4(150, 10, 150, 1), float4(0, 1, 0, 0), p));
  // 2.56 s / 0.05 s is 51.2, so 51 ticks move it: 10 + 51 x 2.5 = 137.5.
  sim_ticks(51);
  ASSERT_NE(up.get(), nullptr);
  EXPECT_NEAR(up.get()->pos.getY(), 137.5f, 1e-3f);
  sim_tick();
  EXPECT_EQ(up.get(), nullptr);
}

TEST_F(Castles, AbsorbsTheBallsInItsBoxTestingTheCapacityBeforeEach) {
  Player* p = cur_player = new Player(float4(10, 0, 10, 1));
  struct Case {
    float dx, dy, dz;
    bool absorbed;
  } cases[] = {{11, 22, 11}, {-11, 1, -11, true}, {11.01f, 1, 0, false}, {0, 1, -11.01f, false}, {0, 23, 0, false}};
  // The first row leaves out the flag, which then starts as false. That row and the second lie
  // inside the box, 11 to each side and 22 up, edges included; the others are just outside.
  cases[0].absorbed = true;
  CastleObject* c = castle_at(float4(100, 0, 100, 1));
  std::vector<WeakRef<ManaBall>> balls;
  for (const Case& k : cases) balls.emplace_back(new ManaBall(float4(100 + k.dx, k.dy, 100 + k.dz, 1), float4(), 1.0f));
  sim_tick();  // the balls enter the grid
  c->buildTimer = 0.0f;
  sim_tick();
  for (size_t i = 0; i < balls.size(); i++) EXPECT_EQ(balls[i].get() == nullptr, cases[i].absorbed) << "case " << i;
  EXPECT_FLOAT_EQ(c->mana, 2.0f);
  EXPECT_TRUE(mana_balanced(p));

  // Several balls in one grid cell all go in one step (consuming one moves another in the cell).
  for (int i = 0; i < 6; i++) new ManaBall(float4(103, 1, 103, 1), float4(), 0.5f);
  sim_tick();
  c->buildTimer = 0.0f;
  sim_tick();
  EXPECT_FLOAT_EQ(c->mana, 5.0f);
  int left = 0;
  for (ManaBall* b : ManaBall::instances) left += std::fabs(b->pos.getX() - 103.0f) < 1.0f;
  EXPECT_EQ(left, 0);

  // Past the capacity the first ball still goes in, the second stays.
  c->mana = 34.9f;
  // The store was 5, so raising it to 34.9 by hand needs 29.9 more bonus to keep the balance.
  p->manaBonus += 29.9;
  WeakRef<ManaBall> first(new ManaBall(float4(95, 1, 95, 1), float4(), 3.0f));
  WeakRef<ManaBall> second(new ManaBall(float4(95.5f, 1, 95, 1), float4(), 3.0f));
  sim_tick();
  c->buildTimer = 0.0f;
  sim_tick();
  EXPECT_NEAR(c->mana, 37.9f, 1e-5f);
  EXPECT_GT(c->manaRatio(), 1.0f);
  // Either ball may be met first, so the test asks only that exactly one is gone.
  EXPECT_EQ((first.get() == nullptr) + (second.get() == nullptr), 1);
  EXPECT_TRUE(mana_balanced(p));
}

TEST_F(Castles, KilledItScattersItsManaAndTheOwnersBonusStays) {
  Player* p = cur_player = new Player(float4(10, 0, 10, 1));
  for (float stored : {10.0f, 0.0f, 0.3f}) {
    CastleObject* c = castle_at(float4(60, 0, 60, 1));
    c->mana = stored;
    p->manaBonus = stored;
    c->kill();
    float sum = 0.0f;
    int n = 0;
    for (ManaBall* b : ManaBall::instances) {
      sum += b->amount;
      // n is raised inside the condition, so the last ball is exempt: a store of 0.3 gives one
      // ball below 0.5.
      if (++n < ManaBall::instances.size()) EXPECT_GE(b->amount, 0.5f) << "every ball but the last";
      EXPECT_GT(b->velocity.getY(), 2.999f);
      EXPECT_NEAR(b->pos.getY(), 3.0f, 1e-6f);
    }
    EXPECT_FLOAT_EQ(sum, stored);
    if (stored == 10.0f) {
      EXPECT_GE(n, 2);
      EXPECT_LE(n, 20);
    }
    if (stored == 0.0f) EXPECT_EQ(n, 0);
    // The scattered balls replace the store in the bonus; counting both would give twice the
    // amount.
    EXPECT_NEAR(p->manaBonus, stored, 1e-5);
    sim_tick();
    EXPECT_EQ(p->castle.get(), nullptr) << "the purge clears the owner's reference";
    // Killed balls stay listed until the purge, so killing inside the loop leaves the list intact,
    // and the next store starts with no balls.
    for (ManaBall* b : ManaBall::instances) b->kill();
    sim_tick();
  }
}

TEST_F(Castles, StampCentreIsRoundedHalfToEven) {
  // x = 10.5 stamps at 10, 11.5 at 12: compare each castle's first stamp with the stamp at that cell.
  for (const float x : {10.5f, 11.5f, 12.4f}) {
    world_flat(0.0f);
    CastleObject* c = new CastleObject(float4(x, 0, 40, 1), nullptr);
    c->maxGatherers = 0;
    sim_tick();
    std::vector<GroundCell> cells(hm_ground, hm_ground + HMAP_CELLS);
    world_flat(0.0f);
    // Rounding half up would put 10.5 at 11; 12.4 goes to 12 like 11.5.
    hm_stamp_building(x == 10.5f ? 10 : 12, 40, -1, hm_target_height, false);
    EXPECT_EQ(0, memcmp(cells.data(), hm_ground, sizeof hm_ground)) << x;
    c->kill();
    // Removes the castle before the next world is compared, or its stamps could mix in.
    purge_killed();
  }
}

TEST_F(Castles, TwoCastlesOfOneOwnerBothWorkAndTheLaterIsNamed) {
  Player* p = cur_player = new Player(float4(10, 0, 10, 1));
  CastleObject* a = new CastleObject(float4(60, 0, 60, 1), p);
  CastleObject* b = new CastleObject(float4(160, 0, 160, 1), p);
  EXPECT_EQ(p->castle.get(), b);
  // Steps come in tick 1 and again 20 or 21 ticks later; a third needs at least tick 41, so 25
  // ticks give two each.
  sim_ticks(25);
  EXPECT_EQ(a->gatherers.size(), 2);
  EXPECT_EQ(b->gatherers.size(), 2);
  EXPECT_EQ(a->owner.get(), p);
}

}  // namespace
