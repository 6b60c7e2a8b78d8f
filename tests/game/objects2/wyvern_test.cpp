// Wyverns: the body chain in flight, climbing out of the land, bites, fireball hits and knocks, death into
// mana balls, and what one frame emits.
#include <cmath>
#include <cstring>
#include "game/compiler/manaBall.h"
#include "game/compiler/missiles.h"
#include "game/compiler/player.h"
#include "game/compiler/wyvern.h"
#include "game/renderInst.h"
#include "objects2Util.h"
#include "world/hmap.h"

namespace {

using Wyverns = SimWorld;

// Makes rolling land between about 2 and 22 high, with roughly four waves across the map in x and
// three in z, so the edges nearly meet at the seam. Height and target height are set alike, which
// leaves the land no difference to settle.
void world_hills() {
  world_flat(0.0f);
  for (int z = 0; z < HMAP_SIZE; z++)
    for (int x = 0; x < HMAP_SIZE; x++) {
      const float h = 12.0f + 10.0f * std::sin(x * 0.098f) * std::cos(z * 0.074f);
      hm_height_at(x, z) = h;
      hm_target_height[hm_index(x, z)] = h;
    }
}

::testing::AssertionResult chain_sound(const WyvernMonster* w) {
  // Checks the rules a body must keep after every step: all points finite, neighbours one unit
  // apart to within 1e-4, and the head inside 0 to 256. Only the head is held to the map, so the
  // points behind it may lie past the edge.
  for (int i = 0; i < WYVERN_POINTS; i++) {
    const float4 p = w->points[i];
    if (movemask(p == p) != 15) return ::testing::AssertionFailure() << "point " << i << " is not finite";
    if (i > 0) {
      const float d = length3(p - w->points[i - 1]).getX();
      if (std::fabs(d - 1.0f) > 1e-4f) return ::testing::AssertionFailure() << "points " << i << " apart by " << d;
    }
  }
  const float x = w->points[0].getX(), z = w->points[0].getZ();
  if (!(x >= 0 && x < 256 && z >= 0 && z < 256)) return ::testing::AssertionFailure() << "head off the map";
  return ::testing::AssertionSuccess();
}

TEST_F(Wyverns, FliesAsAUnitChainAndClimbsOutOfTheGround) {
  world_hills();
  Player* p = cur_player = new Player(float4(128, 0, 128, 1));
  // Starts 10 units under the surface, so it has to climb out first.
  WyvernMonster* w = new WyvernMonster(float4(40, hm_height_at(40, 40) - 10.0f, 40, 1));
  EXPECT_EQ(w->target.get(), p);
  int surfaced = -1;
  bool dived = false;
  for (int tick = 0; tick < 2000; tick++) {
    sim_tick();
    ASSERT_TRUE(chain_sound(w)) << "tick " << tick;
    const float4 h = w->points[0];
    // The chain check just above has shown the head to be on the map, so the truncated coordinates
    // are valid cells. Only the first tick above ground is kept.
    if (surfaced < 0 && h.getY() > hm_height_at(int(h.getX()), int(h.getZ()))) surfaced = tick;
    dived |= w->diving;
    // Healed every tick, so that bites cannot kill the target during the 2000 ticks.
    p->health = p->maxHealth;
  }
  EXPECT_GE(surfaced, 0);
  EXPECT_LT(surfaced, 100) << "out of the ground within 5 s";
  EXPECT_TRUE(dived) << "it attacked now and then";
}

TEST_F(Wyverns, WithoutAPlayerItCirclesTheOriginAndBitesNobody) {
  WyvernMonster* w = new WyvernMonster(float4(30, 20, 30, 1));
  for (int tick = 0; tick < 600; tick++) {
    sim_tick();
    ASSERT_TRUE(chain_sound(w));
    // The distance is taken to the nearest copy of the origin. On a map 256 wide that can reach
    // about 181 on the level, so 130 is a real limit.
    EXPECT_LT(length3(wrap_centered(w->points[0] - float4(0, 0, 0, 1))).getX(), 130.0f);
  }
  EXPECT_FLOAT_EQ(w->biteCooldown, 0.0f);
}

// The player is put at the wyvern's head before every tick, so only the cooldown limits the bites.
// The 100 ticks last 5 seconds, which allows 10 bites at one each half second; 9 are accepted as
// well, since the cooldown may run a tick over.
TEST_F(Wyverns, BitesAtOnceThenAtMostEveryHalfSecond) {
  Player* p = cur_player = new Player(float4(128, 0, 128, 1));
  WyvernMonster* w = new WyvernMonster(float4(100, 30, 100, 1));
  int bites = 0;
  for (int tick = 0; tick < 100; tick++) {
    p->pos = w->points[0];
    const float before = p->health;
    sim_tick();
    if (p->health < before) {
      if (bites == 0) EXPECT_EQ(tick, 0);
      bites++;
      EXPECT_FLOAT_EQ(before - p->health, 1.0f);
    }
    // Brought back to full health, or later bites could not be counted as a loss.
    if (p->isDead()) p->health = p->maxHealth;
  }
  EXPECT_GE(bites, 9);
  EXPECT_LE(bites, 10);
}

// A goal straight behind leaves only rounding noise between the two directions: the turn must still be the
// limit's angle (acos(1 - 0.25 dt), 0.158 radian a tick) at cruise speed.
TEST_F(Wyverns, TurnsByTheLimitAtCruiseSpeedTowardsAGoalStraightBehind) {
  world_flat(0.0f);
  WyvernMonster* w = new WyvernMonster(float4(100, 30, 100, 1));
  const float4 headings[] = {float4(1, 0, 0, 0), float4(0.6f, 0, 0.8f, 0), float4(0.28f, 0, -0.96f, 0),
                             float4(0.267261f, 0.534522f, 0.801784f, 0), float4(0, 1, 0, 0)};
  for (const float4& f : headings) {
    w->diving = false;
    // With time left on the timer and no dive, the wyvern keeps the goal set below instead of
    // choosing its own.
    w->decisionTimer = 10.0f;
    w->velocity = f * 8.0f;
    // Without a player the goal is measured from the origin, so this offset puts it 20 units
    // directly behind the head. Subtracting the origin point brings w to 0, as an offset needs.
    w->targetOffset = w->points[0] - f * 20.0f - float4(0, 0, 0, 1);
    w->updateLogic(TICK);
    const float4 v = w->velocity;
    EXPECT_NEAR(length3(v).getX(), 8.0f, 1e-4f);
    // The dot product is the cosine of the turn: at 0.05 seconds a tick it must be 1 - 0.0125 =
    // 0.9875.
    EXPECT_NEAR(dot3(v / 8.0f, f).getX(), 1.0f - 0.25f * TICK, 1e-5f) << "turned by the limit";
  }
}

// Both hits are straight above point 0. From 1 unit away it moves 1, from 4 units away 1/16.
TEST_F(Wyverns, KnockPushesNearPointsOneUnitAndFarOnesByTheInverseSquare) {
  WyvernMonster* w = new WyvernMonster(float4(100, 30, 100, 1));
  for (int i = 0; i < WYVERN_POINTS; i++) w->points[i] = float4(100.0f + i, 30, 100, 1);
  struct Case {
    float4 hit;
    int point;
    float moved;
  } cases[] = {{float4(100, 31, 100, 1), 0, 1.0f}, {float4(100, 34, 100, 1), 0, 1.0f / 16.0f}};
  for (const Case& k : cases) {
    // The hit before moved other points too, so the straight row is laid out again for each case.
    for (int i = 0; i < WYVERN_POINTS; i++) w->points[i] = float4(100.0f + i, 30, 100, 1);
    const float4 before = w->points[k.point];
    w->onHit(k.hit);
    EXPECT_NEAR(length3(w->points[k.point] - before).getX(), k.moved, 1e-6f);
    EXPECT_LT(w->points[k.point].getY(), before.getY()) << "away from the hit";
  }
  // A hit exactly on a body point leaves that point where it is and the chain finite.
  const float4 on = w->points[5];
  // At distance zero there is no direction to push in, and dividing by the distance would spread
  // NaN through the chain.
  w->onHit(on);
  EXPECT_EQ(movemask(w->points[5] == on), 15);
  for (const float4& p : w->points) EXPECT_EQ(movemask(p == p), 15);
  // Three hits were made in all, each costing 1 of the 10 health.
  EXPECT_FLOAT_EQ(w->health, 7.0f);
  EXPECT_EQ(w->decisionTimer, 0.0f) << "a circling wyvern picks a new course after a hit";
}

TEST_F(Wyverns, TenthHitScattersEightBallsWorthTwoMana) {
  Player* p = cur_player = new Player(float4(128, 0, 128, 1));
  WyvernMonster* w = new WyvernMonster(float4(100, 30, 100, 1));
  // Lets the test ask after the purge whether the wyvern is gone, without touching the stale
  // pointer w.
  WeakRef<WyvernMonster> ref(w);
  for (int i = 0; i < 9; i++) w->addDamage(1.0f);
  EXPECT_TRUE(w->isAlive());
  EXPECT_EQ(ManaBall::instances.size(), 0);
  w->addDamage(1.0f);
  EXPECT_TRUE(w->isDead());
  EXPECT_TRUE(w->isKilled());
  ASSERT_EQ(ManaBall::instances.size(), 8);
  double sum = 0.0;
  for (int i = 0; i < 8; i++) {
    const ManaBall* b = ManaBall::instances[i];
    sum += b->amount;
    // The balls appear at every second body point, 0 to 14. Body points may lie off the map, so
    // the comparison uses the wrapped position.
    EXPECT_EQ(movemask(b->pos == wrap_pos(w->points[2 * i])), 15) << "at point " << 2 * i;
  }
  EXPECT_NEAR(sum, 2.0, 1e-6);
  EXPECT_NEAR(p->manaBonus, sum, 1e-6);
  // The wyvern is dead but not yet purged, so w can still be called; more damage must not scatter
  // a second set of balls.
  w->addDamage(1.0f);
  EXPECT_EQ(ManaBall::instances.size(), 8) << "dead once";
  sim_tick();
  EXPECT_EQ(ref.get(), nullptr);
  EXPECT_EQ(WyvernMonster::instances.size(), 0);
}

TEST_F(Wyverns, FireballsBurnOutOnTheBodyAndOneCanHurtTwo) {
  Player* p = cur_player = new Player(float4(128, 0, 128, 1));
  WyvernMonster* a = new WyvernMonster(float4(100, 30, 100, 1));
  WyvernMonster* b = new WyvernMonster(float4(100, 30, 100, 1));
  // Zero direction: the fireball hangs where it is put.
  new Fireball(a->points[0], float4(), p);
  sim_tick();
  EXPECT_FLOAT_EQ(a->health, 9.0f);
  EXPECT_FLOAT_EQ(b->health, 9.0f) << "killed by the first wyvern, still listed for the second";
  EXPECT_EQ(Fireball::instances.size(), 0);
  EXPECT_EQ(hm_ground[hm_index(100, 100)].mark(), 0) << "no ground effect";

  // The fatal hit: the fireballs later in the walk are used up without further effect.
  WyvernMonster* c = new WyvernMonster(float4(160, 30, 160, 1));
  // One hit from death, and 60 units from the other two, so the three fireballs placed on it can
  // reach no other wyvern.
  c->health = 1.0f;
  for (int i = 0; i < 3; i++) new Fireball(c->points[4], float4(), p);
  sim_tick();
  // Only the third wyvern is gone, and the 8 balls are one death's worth: the two spare fireballs
  // must not make it die again.
  EXPECT_EQ(WyvernMonster::instances.size(), 2);
  EXPECT_EQ(ManaBall::instances.size(), 8);
  EXPECT_EQ(Fireball::instances.size(), 0);
  EXPECT_TRUE(mana_balanced(p));
}

TEST_F(Wyverns, OneFrameEmitsAHeadFifteenSegmentsAndATail) {
  WyvernMonster* w = new WyvernMonster(float4(250, 30, 100, 1));
  // The wyvern at x 250 is 245 from this view in a straight line but only 11 across the seam, so
  // it has to be drawn at about x -6.
  view_center = float4(5, 0, 100, 1);
  sim_tick();
  // Emptied first, so that the byte counts below come from this one render call.
  inst_wyvern_h.batch.clear();
  inst_wyvern_t.batch.clear();
  inst_wyvern_b.batch.clear();
  w->render(0.0f, 1.0f);
  const ChainBufBlock* h = inst_wyvern_h.batch.first();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->used, 28u);
  EXPECT_EQ(inst_wyvern_t.batch.first()->used, 28u);
  // One record of 64 bytes for each of the 15 segments, 960 bytes in all; head and tail take a
  // single record of 28 each.
  EXPECT_EQ(inst_wyvern_b.batch.first()->used, 15u * 64u);
  // The head record's position is the copy nearest the view.
  float head[3];
  // The position is three floats starting at byte 12 of the record; copying the bytes avoids
  // reading the raw buffer through a float pointer.
  memcpy(head, h->data + 12, sizeof head);
  EXPECT_NEAR(head[0], w->points[0].getX() - 256.0f, 1e-4f);
}

}  // namespace
