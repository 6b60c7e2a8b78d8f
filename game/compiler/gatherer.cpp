/*
 * Flies mana balls home to a castle. On each update updateLogic picks the wanted velocity and
 * eases the real one towards it, and update then moves the gatherer by the result. The ball
 * reference decides the mode: while it is set, fetchBall approaches and swallows that ball;
 * otherwise goHome takes a load back and chooseBall looks for the next one. A load is delivered by
 * releasing it as a new ball near the castle, which absorbs it in its own build step. Rendering
 * blends the values saved at the start of updateLogic with the current ones.
 */
#include "game/compiler/gatherer.h"
#include <cmath>
#include <initializer_list>
#include "core/rnd.h"
#include "game/compiler/castle.h"
#include "game/compiler/manaBall.h"
#include "game/compiler/objGrid.h"
#include "game/compiler/player.h"
#include "game/renderInst.h"
#include "korv/debugVis.h"
#include "world/hmap.h"

DynArray<ManaGatherer*> ManaGatherer::instances;

static const float TWO_PI = 6.2831853f;
static const float SPEED = 5.0f;
// Share of the velocity error removed per second: an update of 0.05 s closes a tenth of it.
static const float STEER_GAIN = 2.0f;
static const float GIVE_UP_SEARCH = 5.0f;
static const float GIVE_UP_GRAB = 10.0f;
static const float HOME_HANDOVER = 5.0f;
static const float HOME_ENGAGE = 10.0f;
static const float PLAYER_NOTICE = 48.0f;
static const float SWALLOW_DISTANCE = 0.4f;
static const float MOUTH_UP = 0.6f;
static const float MOUTH_FORWARD = 2.0f;
static const float BALL_STOP = 4.0f;
static const u32 WHITE_NO_ALPHA = 0x00FFFFFF;
static const float4 UP(0.0f, 1.0f, 0.0f, 0.0f);

ManaGatherer::ManaGatherer(float4 position, CastleObject* c) : castle(c) {
  radius = 1.75f;
  pos = wrap_pos(position);
  // The previous values start equal to the current ones, so the first drawn frame has nothing
  // false to blend from.
  prevPos = pos;
  const float a = game_rnd.uniform() * TWO_PI;
  heading = float4(std::cos(a), 0.0f, std::sin(a), 0.0f);
  prevHeading = heading;
  lookPoint = pos + heading * 5.0f;
  prevLookPoint = lookPoint;
  if (c) c->gatherers.push(WeakRef<ManaGatherer>(this));
  instances.push(this);
}

ManaGatherer::~ManaGatherer() {
  lookTarget.unlink();
  ball.unlink();
  castle.unlink();
}

// The player whose bonus counts mana turned back into a ball: the castle's owner, or, with the castle
// gone, cur_player, which the new ball's constructor credits; otherwise the load would be counted twice.
static Player* bonus_holder(const WeakRef<CastleObject>& castle) {
  if (CastleObject* c = castle.get()) return c->owner.get();
  return cur_player;
}

void ManaGatherer::onKill() {
  if (mana > 0.0f) {
    // Taken off before the ball is made, because its constructor adds the load back: a bonus of 20
    // with a load of 8 drops to 12 and returns to 20.
    if (Player* p = bonus_holder(castle)) p->manaBonus -= mana;
    new ManaBall(pos, velocity, mana);
  }
  leaveGrid();
}

// The order matters: the logic sets the velocity, prevPos is saved before the move, the wrap
// shifts both positions, and the grid is filed by the final one. When the logic kills the gatherer
// the rest still runs, but fileInGrid does not file a killed object.
void ManaGatherer::update(float dt) {
  updateLogic(dt);
  prevPos = pos;
  collide(velocity * dt, dt);
  wrapAfterMove();
  fileInGrid();
}

// Turns heading towards the goal and returns the wanted velocity. The first argument is the offset
// to the goal, not a position, and turn is the time step: 0.05 gives a limit of 0.995, a turn of
// about 5.7 degrees per call.
float4 ManaGatherer::updateMoveTo(float4 delta, float turn, float stopDist) {
  const float4 d = wrap_centered(delta);
  const float4 u = safe_unit3(d);
  // What is left to travel when stopping stopDist short. With a level offset of 10 and a stop at 4
  // this is 6, and at an offset of 5 it is 1, where the gatherer is told to halt.
  const float4 rest = d - u * stopDist;
  const float h = std::sqrt(rest.getX() * rest.getX() + rest.getZ() * rest.getZ());
  // Tested against the heading before the turn: a goal behind makes the gatherer brake and turn in
  // place instead of flying an arc.
  const bool behind = heading.getX() * d.getX() + heading.getZ() * d.getZ() < 0.0f;
  float4 n = u;
  // Without a velocity there is no facing to turn from: the gatherer turns straight to the goal.
  if (length_sq3(velocity).getX() > 0.0f) {
    const float4 f = safe_unit3(float4(heading.getX(), safe_unit3(velocity).getY(), heading.getZ(), 0.0f));
    n = turn_towards(f, u, 1.0f - 0.1f * turn);
  }
  // A goal straight above or below gives no horizontal facing; the old one stays.
  const float4 flat = safe_unit3(float4(n.getX(), 0.0f, n.getZ(), 0.0f));
  if (length_sq3(flat).getX() > 0.0f) heading = flat;
  if (behind || h <= 1.0f) return float4::zero();
  return n * SPEED;
}

void ManaGatherer::chooseLookTarget() {
  // The draw is made only when the player is near enough, so half of those choices go to the
  // player. The rest go to an object in a box centred 32 ahead, or to a random point when that is
  // empty.
  if (cur_player && length3(wrap_centered(cur_player->pos - pos)).getX() <= PLAYER_NOTICE &&
      game_rnd.uniform() < 0.5f) {
    lookTarget = cur_player;
  } else {
    const float4 c = pos + heading * 32.0f;
    GridQuery q;
    q.query(float4(c.getX() - 16.0f, c.getZ() - 16.0f, c.getX() + 16.0f, c.getZ() + 16.0f), true);
    DynArray<GameObj*> found;
    q.collect(found, KIND_POSITION);
    if (!found.empty()) {
      lookTarget = found[int(game_rnd.next() % u32(found.size()))];
    } else {
      lookTarget = nullptr;
      const float u1 = game_rnd.uniform();
      const float u2 = game_rnd.uniform();
      const float u3 = game_rnd.uniform();
      lookPoint = pos + float4(10.0f * (2.0f * u3 - 1.0f), 10.0f * (2.0f * u2 - 1.0f), 10.0f * (2.0f * u1 - 1.0f), 0.0f);
    }
  }
  retargetTimer = game_rnd.uniform() * 2.5f + 0.5f;
}

// Returns false when the castle is gone and the gatherer has killed itself; the caller must then
// stop.
bool ManaGatherer::goHome(float dt, float4* desired) {
  CastleObject* c = castle.get();
  if (!c) {
    kill();
    return false;
  }
  const float4 delta = wrap_centered(c->pos + float4(0.0f, 5.0f, 0.0f, 0.0f) - pos);
  const float h = std::sqrt(delta.getX() * delta.getX() + delta.getZ() * delta.getZ());
  if (mana > 0.0f && h < HOME_ENGAGE) engageTarget = 1.0f;
  // The load is released only while the castle's next build step is over half a second away, which
  // gives the ball time before it can be absorbed. In that window desired stays zero and the
  // gatherer slows down.
  if (h < HOME_HANDOVER && c->buildTimer > 0.5f) {
    if (mana > 0.0f) {
      // The new ball credits cur_player's bonus with the load again.
      if (Player* p = c->owner.get()) p->manaBonus -= mana;
      new ManaBall(pos + float4(0.0f, MOUTH_UP, 0.0f, 0.0f) + heading * 1.5f, heading * 5.0f, mana);
      mana = 0.0f;
    }
  } else {
    *desired = updateMoveTo(delta, dt, 0.0f);
  }
  return true;
}

// ManaBall::instances must not be empty, since its size is used as a divisor; updateLogic checks
// this. A ball from the surrounding box is preferred, and any in the world will do otherwise.
void ManaGatherer::chooseBall() {
  const float x = pos.getX(), z = pos.getZ();
  GridQuery q;
  q.query(float4(x - 16.0f, z - 16.0f, x + 16.0f, z + 16.0f), true);
  DynArray<ManaBall*> near;
  q.collect(near, KIND_MANA_BALL);
  ManaBall* choice = !near.empty() ? near[int(game_rnd.next() % u32(near.size()))]
                                   : ManaBall::instances[int(game_rnd.next() % u32(ManaBall::instances.size()))];
  ball = choice;
  // Two gatherers of one castle never fetch the same ball; the later chooser tries again next tick.
  if (CastleObject* c = castle.get()) {
    for (int i = 0; i < c->gatherers.size(); i++) {
      const ManaGatherer* g = c->gatherers[i].get();
      if (g && g != this && g->ball.get() == choice) {
        ball = nullptr;
        break;
      }
    }
  }
  if (ball.get()) {
    lookTarget = ball.get();
    retargetTimer = 2.0f;
    searchTime = 0.0f;
  }
  grabTime = 0.0f;
  mouthUp = MOUTH_UP;
  mouthForward = MOUTH_FORWARD;
}

void ManaGatherer::fetchBall(ManaBall* b, float dt, float4* desired) {
  const float4 delta = wrap_centered(b->pos + float4(0.0f, 5.0f, 0.0f, 0.0f) - pos);
  const float h = std::sqrt(delta.getX() * delta.getX() + delta.getZ() * delta.getZ());
  // Straight above the ball there is no bearing to face, which counts as facing it.
  const bool facing =
      h == 0.0f || !((heading.getX() * delta.getX() + heading.getZ() * delta.getZ()) / h <= 0.999f);
  // Approach until within 5 horizontally and facing within about 2.6 degrees. Once grabTime is
  // running this test is passed over, so a ball that drifts off does not break the grab; the time
  // limit below ends it instead.
  if (grabTime <= 0.0f && (h > 5.0f || !facing)) {
    *desired = updateMoveTo(delta, dt, BALL_STOP);
    grabTime = 0.0f;
    engageTarget = 0.0f;
    return;
  }
  lookTarget = b;
  retargetTimer = 0.5f;
  engageTarget = 1.0f;
  grabTime += dt;
  if (grabTime > GIVE_UP_GRAB) {
    ball = nullptr;
    grabTime = 0.0f;
    return;
  }
  const float4 mouth = pos + heading * mouthForward + float4(0.0f, mouthUp, 0.0f, 0.0f);
  const float m = length3(wrap_centered(b->pos - mouth)).getX();
  if (m > SWALLOW_DISTANCE) {
    // Drawn towards the mouth against its own gravity.
    const float4 p = wrap_centered(mouth - b->pos) * float4(0.5f, 1.5f, 0.5f, 0.0f) +
                     float4(0.0f, velocity.getY(), 0.0f, 0.0f);
    b->velocity += (p - b->velocity) * (STEER_GAIN * dt) + float4(0.0f, 10.0f * dt, 0.0f, 0.0f);
    if (mouthForward != MOUTH_FORWARD) b->radius += (0.05f - b->radius) * 3.0f * dt;
  } else if (mouthForward == MOUTH_FORWARD) {
    // The ball has reached the point in front of the mouth. The target now moves into the body,
    // and the ball shrinks on its way there until the second arrival swallows it.
    mouthForward = 0.0f;
  } else {
    b->killTrails();
    mana += b->consumed();
    ball = nullptr;
    retargetTimer = 0.0f;
    engageTarget = 0.0f;
  }
}

void ManaGatherer::keepApart() {
  const float x = pos.getX(), z = pos.getZ(), r = radius;
  GridQuery q(float4(x - r, z - r, x + r, z + r));
  // Mana balls are skipped, or the gatherer would be pushed away from the ball it is drawing in.
  // The push goes into the velocity, so overlaps are resolved over the following moves rather than
  // by a jump.
  while (GameObj* o = q.next()) {
    if (o == this || !o->isKindOf(KIND_BALL) || o->isKindOf(KIND_MANA_BALL)) continue;
    float4 push;
    if (o->collideBall(pos, r, &push)) velocity += push * 2.0f;
  }
}

void ManaGatherer::updateLogic(float dt) {
  prevHeading = heading;
  prevLookPoint = lookPoint;
  engage += (engageTarget - engage) * 2.0f * dt;
  // Clamped because a ball is swallowed whole and can carry the load past maxMana.
  fill += (minf(manaRatio(), 1.0f) - fill) * 2.0f * dt;
  retargetTimer -= dt;
  if (retargetTimer <= 0.0f) chooseLookTarget();

  float4 desired = float4::zero();
  if (ManaBall* b = ball.get()) {
    fetchBall(b, dt, &desired);
  } else {
    searchTime += dt;
    engageTarget = 0.0f;
    // goHome is called only with a full load or after 5 seconds of searching. On the way home with
    // room left, the next line may still pick a new ball.
    if ((mana >= maxMana() || searchTime > GIVE_UP_SEARCH) && !goHome(dt, &desired)) return;
    if (!ManaBall::instances.empty() && mana < maxMana()) chooseBall();
  }

  bobPhase = bobPhase + 0.3f * dt;
  // Keeps the phase in [0, 1); one bob takes about 3.3 seconds.
  bobPhase -= std::floor(bobPhase);
  velocity += (desired - velocity) * (STEER_GAIN * dt) + float4(0.0f, 0.07f * std::sin(TWO_PI * bobPhase), 0.0f, 0.0f);

  if (GameObj* t = lookTarget.get()) {
    lookPoint += wrap_centered(t->getPos() - lookPoint) * (5.0f * dt);
    // Both look points move by the same offset, so blending between them does not sweep across the
    // map.
    const float4 o = wrap_offset(lookPoint);
    lookPoint += o;
    prevLookPoint += o;
  }
  keepApart();
}

float4x4 ManaGatherer::frame(float t) const {
  const float4 f = safe_unit3(lerp(prevHeading, heading, t));
  // A heading along +z gives s along +x and u along +y; swapping the operands would mirror the
  // model.
  const float4 s = safe_unit3(cross3(UP, f));
  const float4 u = safe_unit3(cross3(f, s));
  const float4 p = wrap_near_view(interpPos(t));
  return float4x4(s, u, f, p);
}

void ManaGatherer::render(float lag, float t) {
  const float4x4 m = frame(t);
  // The eased values are carried on by lag with the formulas of updateLogic, so they move smoothly
  // between updates.
  const float4 extra(engage + (engageTarget - engage) * 2.0f * lag,
                     0.5f * std::sin(TWO_PI * (bobPhase + 0.3f * lag)) + 0.5f,
                     fill + (minf(manaRatio(), 1.0f) - fill) * 2.0f * lag, 0.0f);
  inst_gatherer_b.add(extra, &m, WHITE_NO_ALPHA);

  const float4 S = m.r0, U = m.r1, F = m.r2;
  const float4 head = m.r3 + U * 1.08f + F * 0.197f;
  float4 look = wrap_centered(lerp(prevLookPoint, lookPoint, t) - head);
  // The eyes never look back, and stay within 45 degrees of a forward direction tilted up.
  const float ahead = dot3(F, look).getX();
  // Raises the forward part to at least 3: at -2, 5 is added.
  if (ahead < 3.0f) look += F * (3.0f - ahead);
  const float4 V = U * 0.3713907f + F * 0.9284767f;
  const float vl = dot3(V, look).getX();
  // The cosine of 45 degrees is the limit. Outside it, the part along V is set to the length of
  // the part across it: 3 along and 4 across (0.6) becomes 4 and 4, exactly 45 degrees.
  if (vl / length3(look).getX() < 0.70710678f) {
    const float4 p = look - V * vl;
    look = p + V * length3(p).getX();
  }
  for (float side : {1.0f, -1.0f}) {
    const float4 offset = S * (side * 0.35f);
    // look is measured from the head, so subtracting the eye's offset aims both eyes at the same
    // point.
    const float4 fe = safe_unit3(look - offset);
    const float4 se = safe_unit3(cross3(UP, fe));
    const float4 ue = safe_unit3(cross3(fe, se));
    const float4x4 eye(se, ue, fe, head + offset);
    inst_gatherer_e.add(&eye, WHITE_NO_ALPHA);
  }
}

void ManaGatherer::renderShadow(float, float t) {
  const float4x4 m = frame(t);
  inst_gatherer_b.addShadowSpheres(&m, 1.0f);
}

void ManaGatherer::renderDebug(float, float t) {
  debug_vis_line(wrap_near_view(interpPos(t)), wrap_near_view(lerp(prevLookPoint, lookPoint, t)), 0xFFFFFFFF,
                 0xFFFFFFFF);
}
