/*
 * Moves the wyvern as a steered head with a body dragged behind it. In a tick, updateLogic sets
 * the velocity, the head advances, and forceChainPos restores the spacing; bites and fireball hits
 * are then tested against the settled points. A hit pushes points directly, and the next tick's
 * forceChainPos pulls them back into a chain. Damage that uses up the health leads through
 * addDamage to onDeath, which scatters the mana and kills the object. Drawing interpolates between
 * prevPoints and points.
 */
#include "game/compiler/wyvern.h"
#include <cmath>
#include "core/color.h"
#include "core/rnd.h"
#include "game/compiler/ballBody.h"
#include "game/compiler/manaBall.h"
#include "game/compiler/missiles.h"
#include "game/compiler/player.h"
#include "game/renderInst.h"
#include "game/shadows.h"
#include "world/hmap.h"

DynArray<WyvernMonster*> WyvernMonster::instances;

static const float PI = 3.14159265f;
static const float CRUISE_SPEED = 8.0f;
static const float DIVE_SPEED = 20.0f;
static const float DIVE_CHANCE = 0.2f;
static const float DIVE_TIME = 3.0f;
// At DIVE_SPEED the 2 s of overshoot cover 40 units, less than these 60, so the wyvern shoots past
// a target that stands still instead of stopping at it.
static const float OVERSHOOT = 60.0f;
static const float OVERSHOOT_TIME = 2.0f;
static const int CIRCLE_TRIES = 5;
static const float BITE_DAMAGE = 1.0f;
static const float BITE_COOLDOWN = 0.5f;
static const float HIT_DAMAGE = 1.0f;
static const float4 UP(0.0f, 1.0f, 0.0f, 0.0f);

static const u32 COLOR_PAIRS[4][2] = {
    {0xFFFF0000, 0xFF002288},
    {0xFFFF0000, 0xFF884400},
    {0xFFFFCC00, 0xFF008822},
    {0xFFFFFFFF, 0xFF888888},
};

// (2 u3 - 1, 2 u2 - 1, 2 u1 - 1) from three draws taken in order.
static float4 signed_draws() {
  // Named variables fix the order of the draws; C++ leaves the evaluation order of function
  // arguments open.
  const float u1 = game_rnd.uniform();
  const float u2 = game_rnd.uniform();
  const float u3 = game_rnd.uniform();
  return float4(2.0f * u3 - 1.0f, 2.0f * u2 - 1.0f, 2.0f * u1 - 1.0f, 0.0f);
}

// Written as a negation so that a NaN length counts as zero too.
static bool is_zero3(const float4& v) { return !(length_sq3(v).getX() > 0.0f); }

WyvernMonster::WyvernMonster(float4 position) : target(cur_player) {
  float4 p = position;
  float4 q = position - float4(1.0f, 0.0f, 0.0f, 0.0f);
  for (int i = 0; i < WYVERN_POINTS; i++) {
    points[i] = prevPoints[i] = p;
    const float4 wiggle = signed_draws() * 0.75f;
    // Every step is the previous one plus a wiggle of up to 0.75 per axis, made unit length again,
    // so the body bends gradually. The q one unit back along x gives the first step its +x
    // heading.
    const float4 next = p + safe_unit3(p - q + wiggle);
    q = p;
    p = next;
  }
  const u32 pair = game_rnd.next() & 3;
  color1 = COLOR_PAIRS[pair][0];
  color2 = COLOR_PAIRS[pair][1];
  instances.push(this);
}

void spawn_wyvern(float4 position) { new WyvernMonster(position); }

void WyvernMonster::update(float dt) {
  updateLogic(dt);
  for (int i = 0; i < WYVERN_POINTS; i++) prevPoints[i] = points[i];
  points[0] += velocity * dt;
  forceChainPos();
  // The chain moves across the seam as one.
  const float4 o = wrap_offset(points[0]);
  // Both arrays take the same offset; moving points alone would make the interpolation sweep
  // across the whole map. Body points may lie beyond the seam while the head is inside, which is
  // why distances to other objects go through wrap_centered.
  for (int i = 0; i < WYVERN_POINTS; i++) {
    points[i] += o;
    prevPoints[i] += o;
  }

  // The cooldown runs down only in ticks that test no bite, so several points touching the target
  // still cost it a single bite.
  if (biteCooldown <= 0.0f) {
    GameObj* victim = target.get();
    if (victim && testBallColl(victim->getPos(), victim->getRadius())) {
      biteCooldown = BITE_COOLDOWN;
      victim->addDamage(BITE_DAMAGE);
    }
  } else {
    biteCooldown -= dt;
  }

  // Fireballs killed earlier in this tick are still listed and are used up again.
  for (int i = 0; i < Fireball::instances.size(); i++) {
    Fireball* f = Fireball::instances[i];
    const float4 c = f->getPos();
    if (testBallColl(c, f->getRadius())) {
      f->onHitObject(this);
      onHit(c);
    }
  }
}

void WyvernMonster::addDamage(float amount) {
  // Keeps onDeath from running twice when more fireballs touch the body after the fatal hit.
  if (isDead()) return;
  onDamage(amount);
  health -= amount;
  if (isDead()) onDeath();
}

void WyvernMonster::onDeath() {
  // Points 0, 2, up to 14 give the eight balls: the head's holds 1 mana and the other seven 1/7
  // each, 2 in all. The spread throws them upwards at 3 to 6 units per second on top of half the
  // wyvern's velocity.
  for (int i = 0; i < WYVERN_POINTS; i += 2) {
    const float u1 = game_rnd.uniform();
    const float u2 = game_rnd.uniform();
    const float u3 = game_rnd.uniform();
    const float4 spread(2.0f * (2.0f * u3 - 1.0f), 3.0f * (u2 + 1.0f), 2.0f * (2.0f * u1 - 1.0f), 0.0f);
    new ManaBall(points[i], velocity * 0.5f + spread, i == 0 ? 1.0f : 0.142857149f);
  }
  kill();
}

bool WyvernMonster::testBallColl(float4 c, float r) const {
  // Both radii are added before squaring, so balls that just touch count as a hit.
  const float rr = (r + 1.0f) * (r + 1.0f);
  for (int i = 0; i < WYVERN_POINTS; i++)
    if (length_sq3(wrap_centered(points[i] - c)).getX() <= rr) return true;
  return false;
}

float4 WyvernMonster::calcTargetPos() {
  const GameObj* t = target.get();
  // The sum is not wrapped; updateLogic wraps the difference from the head instead.
  return (t ? t->getPos() : float4(0.0f, 0.0f, 0.0f, 1.0f)) + targetOffset;
}

void WyvernMonster::updateLogic(float dt) {
  decisionTimer -= dt;
  if (decisionTimer <= 0.0f) {
    const GameObj* t = target.get();
    const float4 c = t ? t->getPos() : float4(0.0f, 0.0f, 0.0f, 1.0f);
    // Points from the target to the head. A dot product below 0.5 means the flight is more than 60
    // degrees off straight away from the target, so a wyvern that is just leaving does not dive.
    const float4 away = wrap_centered(points[0] - c);
    // A zero velocity or a head on the target has no bearing and never dives (no draw is taken then).
    const bool mayDive = !diving && !is_zero3(velocity) && !is_zero3(away) &&
                         dot3(safe_unit3(velocity), safe_unit3(away)).getX() < 0.5f;
    if (mayDive && game_rnd.uniform() < DIVE_CHANCE) {
      decisionTimer = DIVE_TIME;
      targetOffset = safe_unit3(signed_draws());
      diving = true;
    } else {
      decisionTimer = game_rnd.uniform() * 3.5f + 0.5f;
      diving = false;
      // The new waypoint lies within 90 degrees of the present bearing, 10 to 60 units out, which
      // makes the wyvern go round the target rather than across it. Its height, up to 40 units, is
      // set against the current climb or descent.
      const float base = std::atan2(away.getZ(), away.getX());
      for (int i = 0; i < CIRCLE_TRIES; i++) {
        const float u1 = game_rnd.uniform();
        const float u2 = game_rnd.uniform();
        const float u3 = game_rnd.uniform();
        const float angle = base + (2.0f * u1 - 1.0f) * (PI / 2.0f);
        const float radius = 10.0f + 50.0f * u2;
        const float s = velocity.getY() > 0.0f ? -1.0f : 1.0f;
        targetOffset = float4(radius * std::cos(angle), 40.0f * s * u3, radius * std::sin(angle), 0.0f);
        // Accepts a waypoint that is not behind the flight direction. After five failures the last
        // one stands, so the loop always ends with an offset.
        if (dot3(wrap_centered(calcTargetPos() - points[0]), velocity).getX() >= 0.0f) break;
      }
    }
  }

  // Computed again because the decision above may have changed targetOffset. Closer than 2 units
  // (4 squared) counts as arrived; what is set on arrival steers from the next tick, as t is
  // already taken.
  const float4 t = wrap_centered(calcTargetPos() - points[0]);
  if (length_sq3(t).getX() < 4.0f) {
    if (diving) {
      decisionTimer = OVERSHOOT_TIME;
      targetOffset = safe_unit3(velocity) * OVERSHOOT;
    } else {
      // An expired timer forces a fresh decision in the next tick.
      decisionTimer = 0.0f;
    }
  }
  const float4 d = safe_unit3(t);
  float4 n = d;
  if (!is_zero3(velocity)) n = turn_towards(safe_unit3(velocity), d, 1.0f - 0.25f * dt);
  // Probes one unit ahead and one unit down. A positive depth is added to the heading as lift,
  // which is then made unit length so the speed stays the same: level flight with depth 1 turns
  // into a 45 degree climb.
  const float depth = hm_land_depth(points[0] + n - float4(0.0f, 1.0f, 0.0f, 0.0f), 1.0f, true);
  if (depth > 0.0f) n = safe_unit3(n + float4(0.0f, depth, 0.0f, 0.0f));
  velocity = n * (diving ? DIVE_SPEED : CRUISE_SPEED);
}

void WyvernMonster::onHit(float4 hitPos) {
  addDamage(HIT_DAMAGE);
  if (isDead()) return;
  // A hit makes a circling wyvern choose again at once, while a dive carries on.
  if (!diving) decisionTimer = 0.0f;
  for (int i = 0; i < WYVERN_POINTS; i++) {
    const float4 d = wrap_centered(points[i] - hitPos);
    const float lenSq = length_sq3(d).getX();
    // A point exactly at the hit has no direction to be knocked in.
    if (!(lenSq > 0.0f)) continue;
    const float len = std::sqrt(lenSq);
    // Up to 2 units from the hit a point moves a full unit; farther out the push is 1 / distance
    // squared, so 1/9 at 3 units.
    points[i] += lenSq <= 4.0f ? d / len : d / (lenSq * len);
  }
}

void WyvernMonster::forceChainPos() {
  // Works from the head backwards, since each point is set from a predecessor that is already
  // corrected. The head itself is not moved.
  for (int i = 1; i < WYVERN_POINTS; i++) {
    float4 dir = safe_unit3(points[i] - points[i - 1]);
    // Two points on top of each other: the body trails along +x, as when it was made.
    if (is_zero3(dir)) dir = float4(1.0f, 0.0f, 0.0f, 0.0f);
    points[i] = points[i - 1] + dir;
  }
}

void WyvernMonster::renderShadow(float, float t) {
  // One shift, taken from the head, serves the whole body; wrapping the points one by one could
  // tear it apart at the seam.
  const float4 shift = wrap_near_view(points[0]) - points[0];
  for (int i = 0; i < WYVERN_POINTS; i++) add_shadow_sphere(lerp(prevPoints[i], points[i], t) + shift, 1.0f);
}

void WyvernMonster::render(float, float t) {
  float4 P[WYVERN_POINTS];
  for (int i = 0; i < WYVERN_POINTS; i++) P[i] = lerp(prevPoints[i], points[i], t);
  const float4 shift = wrap_near_view(P[0]) - P[0];
  for (int i = 0; i < WYVERN_POINTS; i++) P[i] += shift;

  const float4 from = argb8(color1).toFloat4(), to = argb8(color2).toFloat4();
  auto col = [&](int k) { return u32(argb8(from + (to - from) * (float(k) / 16.0f))); };

  const int last = WYVERN_POINTS - 1;
  for (int i = 0; i < last; i++) {
    const float4 A = P[i], B = P[i + 1];
    // The ends have no further neighbour, so one is mirrored: with A at 0 and B at 1, C is put at
    // 2.
    const float4 C = i + 2 <= last ? P[i + 2] : B * 2.0f - A;
    const float4 Z = i > 0 ? P[i - 1] : A * 2.0f - B;
    if (i == 0) {
      const float4 F = safe_unit3(P[0] - P[1]);
      const float4 S = safe_unit3(cross3(UP, F));
      const float4x4 m(S, safe_unit3(cross3(F, S)), F, P[0]);
      inst_wyvern_h.add(&m, color1);
    }
    if (i == last - 1) {
      // The head's construction turned half a turn about F.
      const float4 F = safe_unit3(P[last - 1] - P[last]);
      const float4 S = safe_unit3(cross3(F, UP));
      const float4x4 m(S, safe_unit3(cross3(F, S)), F, P[last]);
      inst_wyvern_t.add(&m, color2);
    }
    // A Catmull-Rom segment from B (parameter 0) to A (parameter 1) as polynomial coefficients.
    const float4 pts[4] = {B, (A - C) * 0.5f, C - B * 2.5f + A * 2.0f - Z * 0.5f, (B - A) * 1.5f + (Z - C) * 0.5f};
    // A - C is the curve's direction at B, and Z - B its direction at A. Neighbouring segments get
    // the same side vector at the joint they share, so the body shows no break there.
    const float4 vecA = safe_unit3(cross3(A - C, UP));
    const float4 vecB = safe_unit3(cross3(Z - B, UP));
    inst_wyvern_b.add(vecA, vecB, pts, col(i), col(i + 1));
  }
}
