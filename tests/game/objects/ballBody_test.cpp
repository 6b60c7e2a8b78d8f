// Positions and ball bodies: the ball tests across the seam, the land depth with water, settling and the
// sliding move on slopes.
#include "game/compiler/ballBody.h"
#include "harness.h"
#include "world/hmap.h"

namespace {

class Ball : public BallObj {
 public:
  Ball(float4 p, float r) {
    // Both positions start equal, so interpolation doesn't glide in from elsewhere.
    pos = prevPos = p;
    radius = r;
  }
  bool isKindOf(int bit) const override { return kind_set_has(kind_set(1, 2, 4, 6, 7, 11, 12), bit); }
  void collide(float4 move, float) override { slideCollide(move); }
};

using BallBody = SimWorld;

TEST_F(BallBody, BallTestsUseTheNearestImage) {
  Ball* a = new Ball(float4(100, 5, 100, 1), 0.5f);
  // A value that no push here could give, so an unwanted write shows.
  float4 push(9, 9, 9, 9);
  EXPECT_TRUE(a->testBallColl(float4(101, 5, 100, 1), 0.5f)) << "touching counts";
  EXPECT_FALSE(a->collideBall(float4(101, 5, 100, 1), 0.5f, &push)) << "touching is no overlap";
  EXPECT_EQ(push.getX(), 9.0f) << "push untouched without overlap";

  Ball* seam = new Ball(float4(255.8f, 5, 40, 1), 0.2f);
  EXPECT_TRUE(seam->testBallColl(float4(0.1f, 5, 40, 1), 0.11f)) << "0.3 apart, not 255.7";
  // Across the seam 0.05 counts as 256.05, which is 0.25 from 255.8. The radii sum to 0.4, leaving
  // a push of 0.15.
  EXPECT_TRUE(seam->collideBall(float4(0.05f, 5, 40, 1), 0.2f, &push));
  EXPECT_NEAR(push.getX(), 0.4f - 0.25f, 1e-4f) << "pushes the other ball on across the seam";

  EXPECT_TRUE(a->collideBall(a->pos, 0.5f, &push));
  EXPECT_EQ(movemask(push == 0.0f), 15) << "identical centres: zero push, no NaN";
}

TEST_F(BallBody, LandDepthCountsWaterAndPlaceOnGroundSettles) {
  world_basin(90, 90, 110, 110, 10.0f, 2.0f, 5.0f);  // 3 units of water over the pit's floor at 2
  Ball* b = new Ball(float4(100, 2.5f, 100, 1), 0.5f);
  // The ball's lowest point is at 2.5 - 0.5 = 2 and the water's surface at 2 + 3 = 5, so it is 3
  // deep.
  EXPECT_NEAR(b->calcLandDepth().getX(), 3.0f, 1e-5f);
  EXPECT_TRUE(b->collidesWithGround());
  b->placeOnGround();
  EXPECT_NEAR(b->pos.getY(), 5.5f, 1e-5f);
  b->pos = float4(100, 8.5f, 100, 1);
  b->placeOnGround();
  EXPECT_NEAR(b->pos.getY(), 5.5f, 1e-5f) << "lowered by 3 onto the water";
  EXPECT_FALSE(b->collidesWithGround());
}

TEST_F(BallBody, SetPosWrapsAndMovesPrevPosAlong) {
  Ball* b = new Ball(float4(10, 0, 10, 1), 0.5f);
  // x becomes -1 + 256 and z becomes 300 - 256. The height is not wrapped.
  b->setPos(float4(-1, 3, 300, 1));
  EXPECT_EQ(b->pos.getX(), 255.0f);
  EXPECT_EQ(b->pos.getZ(), 44.0f);
  // The same answer for the start, middle and end of a tick means that prevPos moved too. Left
  // behind, it would make the ball streak across the map for one tick.
  for (float t : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(movemask(b->interpPos(t) == b->pos), 15);
}

// The length of the move is kept along the surface, not across the map: on a slope of 0.5, a path
// of 0.4 is about 0.358 across and 0.179 up.
TEST_F(BallBody, SlidingMoveClimbsSlopesAndKeepsItsLength) {
  world_slope(0.5f);
  Ball* b = new Ball(float4(100, 0, 100, 1), 0.5f);
  b->placeOnGround();
  const float4 start = b->pos;
  const float4 move(0.4f, 0, 0, 0);
  b->collide(move, TICK);
  const float4 d = b->pos - start;
  EXPECT_GT(d.getY(), 0.0f) << "climbs instead of stopping";
  EXPECT_NEAR(length3(d).getX(), 0.4f, 1e-4f);
  EXPECT_LE(b->calcLandDepth().getX(), 1e-4f);

  // A zero move leaves even a sunken ball where it is.
  b->pos -= float4(0, 1, 0, 0);
  // Sunk by 1, the ball would be lifted if a zero move still resolved the contact.
  const float4 sunk = b->pos;
  b->collide(float4::zero(), TICK);
  EXPECT_EQ(movemask(b->pos == sunk), 15);
}

}  // namespace
