#pragma once
// Behaviour shared by most game classes: the position operations (pos, prevPos, interpolation, the wrap
// after a move, the grid filing, the static-object update) and the ball body (radius, ball tests, land
// depth, settling and the sliding move).
#include "core/math.h"
#include "game/compiler/gameobj.h"
#include "world/hmap.h"

// v / |v.xyz| over all four lanes, or zero when the length is zero or too small to divide by: a
// direction that degenerates must not turn positions into NaN.
inline float4 safe_unit3(const float4& v) {
  const float lenSq = length_sq3(v).getX();
  if (!(lenSq > 1e-30f) || !std::isfinite(lenSq)) return float4::zero();
  return v / std::sqrt(lenSq);
}

// The unit direction from turned towards the unit direction to by at most acos(lim). A
// goal straight behind leaves only rounding noise between the two, which gives no side to turn to: the turn
// then goes to a side at right angles, horizontal where from is not vertical.
inline float4 turn_towards(const float4& from, const float4& to, float lim) {
  const float c = dot3(from, to).getX();
  if (!(c < lim)) return to;
  float4 side = to - from * c;
  if (length_sq3(side).getX() < 1e-6f) {
    side = float4(-from.getZ(), 0.0f, from.getX(), 0.0f);
    if (length_sq3(side).getX() < 1e-6f) side = float4(1.0f, 0.0f, 0.0f, 0.0f);
  }
  return from * lim + safe_unit3(side) * std::sqrt(1.0f - lim * lim);
}

// An object with a position of its own (kind bits 4 and 6).
class PositionedObj : public GameObj {
 public:
  float4 getPos() const override { return pos; }
  // Wraps x and z into [0, 256) and moves prevPos along, so the drawn frames do not slide.
  void setPos(float4 p) override {
    pos = wrap_pos(p);
    prevPos = pos;
  }
  float4 interpPos(float t) const override { return prevPos + (pos - prevPos) * t; }

  float4 prevPos;
  float4 pos;

 protected:
  // pos and prevPos shifted together into the map, so interpolation stays continuous across the seam.
  void wrapAfterMove();
  // Files the object under the cell of the box +-1 around pos, unless killed or without kind bit 2.
  void fileInGrid();
  // prevPos = pos, updatePos, the wrap and the grid: the update of objects that do not fly.
  void updateStatic(float dt);
};

// A ball: the player, the missiles, the mana gatherers and the mana balls (kind bits 7, 11 and 12).
class BallObj : public PositionedObj {
 public:
  float getRadius() const override { return radius; }
  // Touching balls count.
  bool testBallColl(float4 centre, float r) const override;
  // Strict overlap; push is the move that would separate the other ball (zero for identical centres).
  bool collideBall(float4 centre, float r, float4* push) const override;
  // Land and water, over the square of half-size radius around the lowest point.
  float4 calcLandDepth() const override;
  bool collideWithObjects(float4* push) const override;
  bool collidesWithGround() const override { return calcLandDepth().getX() > 0.0f; }
  void placeOnGround() override { pos += float4(0.0f, calcLandDepth().getX(), 0.0f, 0.0f); }

  float radius = 0.5f;

 protected:
  // Climbs out of the land while keeping the move's length; up to 10 tries, not wrapped.
  void slideCollide(float4 move);
};
