// Mana balls: amounts and radii, the player's bonus, falling, sliding and floating, trails, consumption.
#include "game/compiler/manaBall.h"
#include "game/compiler/player.h"
#include "game/shadows.h"
#include "game/trailFx.h"
#include "harness.h"
#include "world/hmap.h"

namespace {

using ManaBalls = SimWorld;

TEST_F(ManaBalls, RadiusFollowsTheAmountAndEveryBallRaisesTheBonus) {
  // The player has to exist before the first ball, since creating a ball adds to the bonus.
  Player* p = cur_player = new Player(float4(10, 0, 10, 1));
  // The radius is the cube root of the amount, so the volume follows the mana: 1 / 7 gives
  // 0.52276. For 8 it stays just under 2.
  const struct {
    float amount, radius;
  } cases[] = {{1.0f, 1.0f}, {8.0f, 1.99999f}, {1.0f / 7.0f, 0.52276f}, {0.0f, 0.0f}};
  double bonus = 0.0;
  for (const auto& c : cases) {
    ManaBall* b = new ManaBall(float4(50, 10, 50, 1), float4::zero(), c.amount);
    EXPECT_NEAR(b->radius, c.radius, 2e-5f) << c.amount;
    EXPECT_LT(b->radius, c.amount == 8.0f ? 2.0f : 10.0f) << "not exactly 2";
    bonus += c.amount;
    EXPECT_NEAR(p->manaBonus, bonus, 1e-6);
  }
  ManaBall* b = ManaBall::instances[0];
  // The first ball held 1, so it now has 8 and must reach the radius of a ball created with 8. The
  // bonus grows by the added part alone.
  b->addMana(7.0f);
  EXPECT_NEAR(b->radius, 1.99999f, 2e-5f);
  EXPECT_NEAR(p->manaBonus, bonus + 7.0, 1e-6);
}

TEST_F(ManaBalls, ConsumedAnswersTheAmountOnce) {
  ManaBall* b = new ManaBall(float4(50, 10, 50, 1), float4::zero(), 2.5f);
  EXPECT_EQ(b->consumed(), 2.5f);
  EXPECT_TRUE(b->isKilled());
  // The second call finds the ball already killed, so the mana isn't paid out twice and the kill
  // list gets no second entry.
  EXPECT_EQ(b->consumed(), 0.0f);
  EXPECT_EQ(kill_list.size(), 1);
}

TEST_F(ManaBalls, RollsDownhillAndSettlesOnTheFlat) {
  world_slope(0.5f);
  ManaBall* b = new ManaBall(float4(120, 40, 100, 1), float4::zero(), 1.0f);
  sim_ticks(200);
  EXPECT_LT(b->velocity.getX(), -3.0f) << "slides down, the slope's pull against the contact friction";
  sim_ticks(300);
  EXPECT_LT(b->pos.getX(), 64.0f) << "onto the flat below";
  EXPECT_NEAR(b->pos.getY(), 1.0f, 1e-3f) << "rests on the land";
  EXPECT_LT(std::fabs(b->velocity.getX()), 1e-3f) << "friction has taken its speed";
  const float x = b->pos.getX();
  sim_ticks(100);
  EXPECT_NEAR(b->pos.getX(), x, 1e-3f) << "and stays";
}

TEST_F(ManaBalls, FloatsOnWater) {
  world_basin(90, 90, 110, 110, 10.0f, 0.0f, 6.0f);
  ManaBall* b = new ManaBall(float4(100, 20, 100, 1), float4::zero(), 1.0f);
  sim_ticks(100);
  // The water's surface is at 6 and the radius is 1, so the centre floats at 7.
  EXPECT_NEAR(b->pos.getY(), 7.0f, 1e-3f);
}

TEST_F(ManaBalls, TrailsFollowTheBallAndFadeOrFree) {
  ManaBall* a = new ManaBall(float4(60, 5, 60, 1), float4::zero(), 1.0f);
  ManaBall* b = new ManaBall(float4(70, 5, 70, 1), float4::zero(), 1.0f);
  // The trails are allocated in the first update, each with one point. Three more ticks bring them
  // to four.
  sim_tick();
  for (ManaBall* m : {a, b}) {
    ASSERT_GE(m->trails[0], 0);
    ASSERT_GE(m->trails[1], 0);
    EXPECT_EQ(trail_pool[m->trails[0]].count, 1);
  }
  sim_ticks(3);
  EXPECT_EQ(trail_pool[a->trails[0]].count, 4);
  // The two trail heads sit at the ends of the spinning axis.
  const float4 h0 = trail_pool[a->trails[0]].points[trail_pool[a->trails[0]].head].pos;
  const float4 h1 = trail_pool[a->trails[1]].points[trail_pool[a->trails[1]].head].pos;
  EXPECT_NEAR(length3(h0 - h1).getX(), 2.0f * a->radius, 1e-2f);

  // A swallowed ball frees its trails at once; a ball killed otherwise lets them fade.
  const int freed = a->trails[0], freedLast = a->trails[1];
  a->killTrails();
  EXPECT_EQ(a->trails[0], -1);
  EXPECT_FALSE(trail_pool[freed].isAlive());
  // The free list works as a stack, so the trail freed last is at its head.
  EXPECT_EQ(trail_free_head, freedLast) << "reusable at once";
  a->consumed();
  const int fading = b->trails[0];
  b->consumed();
  EXPECT_TRUE(trail_pool[fading].stopping);
  // The ball is purged during these ticks, while its trail lives on in the pool. That is why the
  // index was copied.
  sim_ticks(4);
  EXPECT_FALSE(trail_pool[fading].isAlive()) << "four points fade in four ticks";
}

TEST_F(ManaBalls, SideOfTheTrailsStaysFiniteAtTheViewCentre) {
  // The ball is exactly at the view centre, so the vector between them is zero and normalising it
  // would divide by zero.
  view_center = float4(60, 5, 60, 1);
  ManaBall* b = new ManaBall(float4(60, 5, 60, 1), float4::zero(), 1.0f);
  b->update(TICK);
  const TrailPoint& head = trail_pool[b->trails[0]].points[trail_pool[b->trails[0]].head];
  // NaN is unequal to itself, so comparing a vector with itself finds it in all four lanes.
  EXPECT_EQ(movemask(head.side == head.side), 15) << "no NaN side";
  EXPECT_EQ(movemask(head.pos == head.pos), 15);
}

TEST_F(ManaBalls, ShadowIsOneSphereOfSevenTenthsTheRadius) {
  ManaBall* b = new ManaBall(float4(60, 5, 60, 1), float4::zero(), 8.0f);
  b->renderShadow(0.0f, 1.0f);
  ASSERT_EQ(shadow_spheres.size(), 1);
  EXPECT_NEAR(shadow_spheres[0].getW(), 0.7f * b->radius, 1e-6f);
}

}  // namespace
