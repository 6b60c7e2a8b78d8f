/*
 * Moves, tumbles and draws loose balls of mana. Each tick, update applies gravity and hands the
 * step to collide, which resolves ground contact, turns the ball and feeds its two trails; then
 * the position is wrapped and the grid cell renewed. Radius follows amount through setAmount,
 * while the constructor and addMana also credit the current player's bonus.
 */
#include "game/compiler/manaBall.h"
#include <cmath>
#include "core/rnd.h"
#include "game/compiler/player.h"
#include "game/shadows.h"
#include "game/trailFx.h"
#include "korv/debugVis.h"
#include "world/hmap.h"

DynArray<ManaBall*> ManaBall::instances;

static const float GRAVITY = 10.0f;
static const float TWO_PI = 6.2831853f;
static const u32 TRAIL_COLOR = 0xFFFFFFFF;

// A random axis from three draws taken in order: (2 u3 - 1, 2 u2 - 1, 2 u1 - 1), unit length or zero.
static float4 random_axis() {
  // Named draws fix the order; C++ leaves the evaluation order of call arguments unspecified.
  const float u1 = game_rnd.uniform();
  const float u2 = game_rnd.uniform();
  const float u3 = game_rnd.uniform();
  return safe_unit3(float4(2.0f * u3 - 1.0f, 2.0f * u2 - 1.0f, 2.0f * u1 - 1.0f, 0.0f));
}

// The turn of angle about the unit axis a (a zero axis leaves only the scalar part).
static float4 axis_turn(const float4& a, float angle) {
  // Quaternions hold half the angle: a turn of pi about y gives (0, 1, 0, 0).
  const float4 v = a * std::sin(angle * 0.5f);
  return float4(v.getX(), v.getY(), v.getZ(), std::cos(angle * 0.5f));
}

ManaBall::ManaBall(float4 position, float4 vel, float a)
    : rotation(0.0f, 0.0f, 0.0f, 1.0f), prevRotation(rotation), spin(rotation), amount(a), velocity(vel) {
  pos = wrap_pos(position);
  prevPos = pos;
  radius = mana_ball_radius(a);
  if (cur_player) cur_player->manaBonus += a;
  const float4 axis = random_axis();
  const float u4 = game_rnd.uniform();
  rotation = axis_turn(axis, u4 * TWO_PI);
  prevRotation = rotation;
  instances.push(this);
}

void ManaBall::onKill() {
  trail_stop(trails[0]);
  trail_stop(trails[1]);
  leaveGrid();
}

void ManaBall::update(float dt) {
  // Velocity changes before the move, so the step includes this tick's gravity: from rest with dt
  // 0.1 the ball drops 0.1.
  velocity -= float4(0.0f, GRAVITY * dt, 0.0f, 0.0f);
  prevPos = pos;
  collide(velocity * dt, dt);
  wrapAfterMove();
  fileInGrid();
}

void ManaBall::collide(float4 move, float dt) {
  pos += move;
  const float depth = hm_land_depth(pos - float4(0.0f, radius, 0.0f, 0.0f), radius, true);
  if (depth > 0.0f) {
    pos += float4(0.0f, depth, 0.0f, 0.0f);
    const float4 n = hm_ground_normal(pos.getX(), pos.getZ());
    // The part moving into the surface goes; there is no bounce.
    const float into = minf(dot3(velocity, n).getX(), 0.0f);
    // into is zero or negative, so a ball moving (3, -2, 0) on flat ground keeps (3, 0, 0), and
    // one already leaving the surface is not held back.
    velocity -= float4(n.getX(), n.getY(), n.getZ(), 0.0f) * into;
    velocity *= 1.0f - dt;
  }

  prevRotation = rotation;
  spinTimer -= dt;
  if (spinTimer <= 0.0f) {
    spinTimer = 1.0f;
    spin = axis_turn(random_axis(), dt);
  }
  // Half angle again: 5 radians per second about world z. It multiplies on the left to act in
  // world space, while spin on the right acts in the ball's frame.
  const float4 worldTurn(0.0f, 0.0f, std::sin(2.5f * dt), std::cos(2.5f * dt));
  rotation = quat_mul(worldTurn, quat_mul(rotation, spin));

  const float4 x = quat_axis_x(rotation) * radius;
  const float4 y = quat_axis_y(rotation);
  const float4 toView = wrap_centered(pos - view_center);
  // Facing the camera; a ball at the view centre or seen along its axis has no side to show.
  const float4 side = safe_unit3(cross3(y, toView)) * (0.3f * radius);
  const float4 drift = velocity * 0.5f;
  const float4 points[2] = {pos + x, pos - x};
  for (int i = 0; i < 2; i++) {
    if (trails[i] < 0)
      trails[i] = trail_alloc(points[i], drift, side, 0.5f * radius, TRAIL_COLOR);
    else
      trail_add_point(trails[i], points[i], drift, side);
  }
}

void ManaBall::renderDebug(float, float t) {
  const float4 p = wrap_near_view(interpPos(t));
  const float4 axis = quat_axis_x(quat_nlerp(prevRotation, rotation, t)) * radius;
  debug_vis_cross(p + axis, 0.3f * radius, 0xFFFFFFFF);
  debug_vis_cross(p - axis, 0.3f * radius, 0xFFFFFFFF);
}

void ManaBall::renderShadow(float, float t) { add_shadow_sphere(wrap_near_view(interpPos(t)), 0.7f * radius); }

void ManaBall::killTrails() {
  trail_free(trails[0]);
  trail_free(trails[1]);
  // With the handles back at -1, a later collide allocates new trails instead of feeding freed
  // ones.
  trails[0] = trails[1] = -1;
}

float ManaBall::consumed() {
  if (isKilled()) return 0.0f;
  // Killing before answering means a second taker gets 0, so one ball is never paid out twice.
  kill();
  return amount;
}

void ManaBall::setAmount(float a) {
  amount = a;
  radius = mana_ball_radius(a);
}

void ManaBall::addMana(float x) {
  setAmount(amount + x);
  // Only the added part counts, since the constructor already credited the initial amount.
  if (cur_player) cur_player->manaBonus += x;
}
