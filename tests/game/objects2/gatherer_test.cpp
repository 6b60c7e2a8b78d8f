// Mana gatherers: the fetch cycle from ball to castle, two gatherers never chasing one ball, the death of a
// gatherer whose castle is gone, and the steering step.
#include <cmath>
#include <cstring>
#include "game/compiler/castle.h"
#include "game/compiler/gatherer.h"
#include "game/compiler/manaBall.h"
#include "game/compiler/player.h"
#include "game/renderInst.h"
#include "game/trailFx.h"
#include "objects2Util.h"

namespace {

using Gatherers = SimWorld;

CastleObject* staffed_castle(Player* p, float4 at, int gatherers) {
  CastleObject* c = new CastleObject(at, p);
  c->maxGatherers = gatherers;
  for (int i = 0; i < gatherers; i++) {
    c->buildTimer = 0.0f;
    sim_tick();
  }
  return c;
}

int live_trails() {
  int n = 0;
  for (const Trail& t : trail_pool) n += t.isAlive() && !t.stopping;
  return n;
}

TEST_F(Gatherers, FetchSwallowCarryHomeAndHandOverInTheFirstHalfOfTheCycle) {
  Player* p = cur_player = new Player(float4(20, 0, 20, 1));
  CastleObject* c = staffed_castle(p, float4(128, 0, 128, 1), 1);
  ManaGatherer* g = c->gatherers[0].get();
  WeakRef<ManaBall> ball(new ManaBall(float4(148, 1, 128, 1), float4(), 2.0f));

  bool chose = false, swallowed = false, handedOver = false;
  int tick = 0;
  for (; tick < 4000 && c->mana < 2.0f; tick++) {
    const float loadBefore = g->mana;
    const int ballsBefore = ManaBall::instances.size();
    sim_tick();
    ASSERT_TRUE(mana_balanced(p)) << "tick " << tick;
    chose |= g->ball.get() == ball.get() && ball.get();
    if (!swallowed && !ball.get()) {
      swallowed = true;
      EXPECT_FLOAT_EQ(g->mana, 2.0f) << "a gatherer, not the castle, took it";
      EXPECT_EQ(live_trails(), 0) << "its trails were freed at once";
    }
    if (loadBefore > 0.0f && g->mana == 0.0f) {
      handedOver = true;
      EXPECT_EQ(ManaBall::instances.size(), ballsBefore + 1);
      // The gatherer acts before the castle in the pass, so the castle has since counted down one tick.
      EXPECT_GT(c->buildTimer, 0.45f);
    }
  }
  EXPECT_TRUE(chose);
  EXPECT_TRUE(swallowed);
  EXPECT_TRUE(handedOver);
  EXPECT_FLOAT_EQ(c->mana, 2.0f) << "after " << tick << " ticks";
  EXPECT_TRUE(mana_balanced(p));
}

TEST_F(Gatherers, TwoOfOneCastleNeverFetchTheSameBall) {
  Player* p = cur_player = new Player(float4(20, 0, 20, 1));
  CastleObject* c = staffed_castle(p, float4(128, 0, 128, 1), 2);
  for (int i = 0; i < 3; i++) new ManaBall(float4(140.0f + 3.0f * i, 1, 140, 1), float4(), 0.7f);
  int bothBusy = 0;
  for (int tick = 0; tick < 1500; tick++) {
    sim_tick();
    const ManaBall* a = c->gatherers[0].get()->ball.get();
    const ManaBall* b = c->gatherers[1].get()->ball.get();
    ASSERT_TRUE(!a || a != b) << "tick " << tick;
    bothBusy += a && b;
    ASSERT_TRUE(mana_balanced(p)) << "tick " << tick;
  }
  EXPECT_GT(bothBusy, 0) << "they did fetch side by side";
  EXPECT_GT(c->mana, 0.0f);
}

TEST_F(Gatherers, WithItsCastleGoneItDiesOnTheWayHomeAndDropsItsLoadOnce) {
  Player* p = cur_player = new Player(float4(20, 0, 20, 1));
  CastleObject* c = staffed_castle(p, float4(128, 0, 128, 1), 1);
  WeakRef<ManaGatherer> g(c->gatherers[0].get());
  g.get()->mana = 1.5f;
  p->manaBonus += 1.5;
  c->kill();
  sim_tick();
  ASSERT_NE(g.get(), nullptr) << "it does not notice while it searches";
  const int ticks = tick_until([&] { return g.get() == nullptr; }, 200);
  EXPECT_GT(ticks, 90) << "it heads home after 5 s without a ball";
  ASSERT_EQ(ManaBall::instances.size(), 1);
  EXPECT_FLOAT_EQ(ManaBall::instances[0]->amount, 1.5f);
  EXPECT_TRUE(mana_balanced(p)) << "the dropped load is counted once";
}

TEST_F(Gatherers, SteeringTurnsAndAnswersTheWantedVelocity) {
  CastleObject* c = new CastleObject(float4(128, 0, 128, 1), nullptr);
  ManaGatherer* g = new ManaGatherer(float4(100, 10, 100, 1), c);
  struct Case {
    float4 velocity, heading, delta;
    float stop;
    float4 wantHeading;
    float wantSpeed;
  } cases[] = {
      // Standing still it turns straight to the goal.
      {float4(), float4(1, 0, 0, 0), float4(0, 0, 30, 0), 0, float4(0, 0, 1, 0), 5},
      // Behind: no velocity wanted, but it turns (at most about 0.1 radian per tick).
      {float4(1, 0, 0, 0), float4(1, 0, 0, 0), float4(-30, 0, 1, 0), 0, float4(0.995f, 0, 0.0998f, 0), 0},
      // Within one unit of the stop point.
      {float4(1, 0, 0, 0), float4(1, 0, 0, 0), float4(4.5f, 0, 0, 0), 4, float4(1, 0, 0, 0), 0},
      // Ahead and far: full speed along the goal.
      {float4(1, 0, 0, 0), float4(1, 0, 0, 0), float4(30, 0, 0, 0), 4, float4(1, 0, 0, 0), 5},
      // Straight below: no horizontal bearing, so the facing stays and it is already there.
      {float4(), float4(0, 0, 1, 0), float4(0, -5, 0, 0), 0, float4(0, 0, 1, 0), 0},
  };
  for (const Case& k : cases) {
    g->velocity = k.velocity;
    g->heading = k.heading;
    const float4 v = g->updateMoveTo(k.delta, TICK, k.stop);
    EXPECT_NEAR(g->heading.getX(), k.wantHeading.getX(), 1e-3f);
    EXPECT_NEAR(g->heading.getZ(), k.wantHeading.getZ(), 1e-3f);
    EXPECT_NEAR(length3(v).getX(), k.wantSpeed, 1e-4f);
    EXPECT_EQ(movemask(v == v), 15) << "finite";
  }
}

// A goal straight behind: the heading turns by the limit's angle (acos(1 - 0.1 dt)) and stays a unit.
TEST_F(Gatherers, TurnsByTheLimitTowardsAGoalStraightBehind) {
  CastleObject* c = new CastleObject(float4(128, 0, 128, 1), nullptr);
  ManaGatherer* g = new ManaGatherer(float4(100, 10, 100, 1), c);
  const float4 headings[] = {float4(1, 0, 0, 0), float4(0.6f, 0, 0.8f, 0), float4(0.28f, 0, -0.96f, 0)};
  for (const float4& f : headings) {
    g->velocity = f;
    g->heading = f;
    const float4 v = g->updateMoveTo(f * -30.0f, TICK, 0);
    EXPECT_NEAR(length3(g->heading).getX(), 1.0f, 1e-5f);
    EXPECT_NEAR(dot3(g->heading, f).getX(), 1.0f - 0.1f * TICK, 1e-5f) << "turned by the limit";
    EXPECT_EQ(length3(v).getX(), 0.0f) << "no velocity towards a goal behind";
  }
}

// The packed forward row of an eye record (bytes of 0xAARRGGBB: B = z, G = y, R = x), back to -2..2.
float4 eye_forward(const u8* record) {
  u32 v;
  memcpy(&v, record + 8, 4);
  auto lane = [](u32 byte) { return (float(byte) / 255.0f - 0.5f) * 4.0f; };
  return float4(lane(v >> 16 & 255), lane(v >> 8 & 255), lane(v & 255), 0);
}

TEST_F(Gatherers, DrawsABodyAndTwoEyesThatNeverLookBack) {
  CastleObject* c = new CastleObject(float4(128, 0, 128, 1), nullptr);
  ManaGatherer* g = new ManaGatherer(float4(100, 10, 100, 1), c);
  g->heading = g->prevHeading = float4(1, 0, 0, 0);
  g->lookPoint = g->prevLookPoint = float4(80, 10, 100, 1);  // straight behind
  view_center = float4(100, 0, 100, 1);
  inst_gatherer_b.batch.clear();
  inst_gatherer_e.batch.clear();
  g->render(0.0f, 1.0f);
  EXPECT_EQ(inst_gatherer_b.batch.first()->used, 32u);
  const ChainBufBlock* eyes = inst_gatherer_e.batch.first();
  ASSERT_EQ(eyes->used, 56u);
  for (int i = 0; i < 2; i++) {
    const float4 f = eye_forward(eyes->data + 28 * i);
    EXPECT_GT(f.getX(), 0.6f) << "eye " << i << " within 45 degrees of forward";
  }
}

}  // namespace
