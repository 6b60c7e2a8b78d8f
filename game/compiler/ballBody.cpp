/*
 * Updates positioned objects and resolves ball contacts on a map that wraps around. A static
 * update saves the old position, runs updatePos, wraps, and files the object last, so the grid
 * gets the final position. Contact tests measure the shortest offset between centres.
 */
#include "game/compiler/ballBody.h"
#include "game/compiler/objGrid.h"
#include "world/hmap.h"

void PositionedObj::wrapAfterMove() {
  const float4 o = wrap_offset(pos);
  pos += o;
  // The same offset on both keeps the movement between them unchanged.
  prevPos += o;
}

void PositionedObj::fileInGrid() {
  if (!isKindOf(KIND_IN_GRID) || isKilled()) return;
  const float x = pos.getX(), z = pos.getZ();
  updateGridCell(float4(x - 1.0f, z - 1.0f, x + 1.0f, z + 1.0f));
}

void PositionedObj::updateStatic(float dt) {
  prevPos = pos;
  updatePos(dt);
  wrapAfterMove();
  fileInGrid();
}

bool BallObj::testBallColl(float4 c, float r) const {
  const float4 d = wrap_centered(c - pos);
  const float rr = radius + r;
  return length_sq3(d).getX() <= rr * rr;
}

bool BallObj::collideBall(float4 c, float r, float4* push) const {
  const float4 d = wrap_centered(c - pos);
  const float lenSq = length_sq3(d).getX();
  const float rr = radius + r;
  // Exact touching is no collision here, though testBallColl counts it. A miss leaves push
  // unwritten.
  if (rr * rr <= lenSq) return false;
  const float len = std::sqrt(lenSq);
  // Coinciding centres report a hit with a zero push.
  const float4 dir = len == 0.0f ? float4::zero() : d / len;
  *push = dir * (rr - len);
  return true;
}

float4 BallObj::calcLandDepth() const {
  return float4(hm_land_depth(pos - float4(0.0f, radius, 0.0f, 0.0f), radius, true));
}

bool BallObj::collideWithObjects(float4* push) const {
  const float x = pos.getX(), z = pos.getZ();
  GridQuery q(float4(x - radius, z - radius, x + radius, z + radius));
  bool hit = false;
  while (GameObj* other = q.next()) {
    if (other == this) continue;
    if (other->isKindOf(KIND_BALL) && other->isKindOf(KIND_PUSHABLE) && other->collideBall(pos, radius, push))
      hit = true;
  }
  return hit;
}

void BallObj::slideCollide(float4 move) {
  const float4 start = pos;
  const float len0 = length3(move).getX();
  float4 m = move;
  for (int i = 0; i < 10; i++) {
    pos = start + m;
    const float depth = calcLandDepth().getX();
    if (!(depth > 0.0f)) break;
    m += float4(0.0f, depth, 0.0f, 0.0f);
    const float len = length3(m).getX();
    // Climbing costs distance: a move of (0.4, 0) at depth 0.3 becomes (0.4, 0.3), length 0.5,
    // then shrinks to (0.32, 0.24).
    if (len > len0) m = m / len * len0;
  }
}
