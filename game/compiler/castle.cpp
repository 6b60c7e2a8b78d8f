/*
 * Carries a castle from the landing of its missile to its end. A CastleMissile that hits the
 * ground creates a CastleObject for its player; from then on updatePos settles it on each update
 * and, when the build timer runs out, stamps the land, takes in nearby mana balls and tops up the
 * gatherers. onKill turns the stored mana back into balls and hands the matching manaBonus from
 * the castle to them.
 */
#include "game/compiler/castle.h"
#include "core/rnd.h"
#include "game/compiler/gatherer.h"
#include "game/compiler/manaBall.h"
#include "game/compiler/objGrid.h"
#include "game/compiler/player.h"
#include "korv/debugVis.h"
#include "world/hmStamps.h"
#include "world/hmap.h"

DynArray<CastleObject*> CastleObject::instances;

static const float BUILD_INTERVAL = 1.0f;
static const float ABSORB_HALF_XZ = 11.0f;
static const float ABSORB_HALF_Y = 22.0f;
static const float GATHERER_SPAWN_OFFSET = 5.0f;
static const float CASTLE_MISSILE_LIFETIME = 2.56f;

DynArray<CastleMissile*> CastleMissile::instances;

CastleMissile::CastleMissile(float4 start, float4 dir, GameObj* caster)
    : Missile(start, dir, caster, 0xFFFFFFFF, CASTLE_MISSILE_LIFETIME) {
  instances.push(this);
}

// Replaces GameObj::onKill, so it has to leave the grid itself.
void CastleMissile::onKill() {
  if (Player* p = player.get()) {
    p->castleMissile = nullptr;
    player = nullptr;
  }
  leaveGrid();
}

void CastleMissile::onHitGround() {
  // The castle comes before the kill, because onKill clears player and no owner would be left to
  // found it for.
  if (Player* p = player.get()) new CastleObject(pos, p);
  kill();
}

void CastleMissile::setPlayer(Player* p) {
  player = p;
  if (p) p->castleMissile = this;
}

CastleObject::CastleObject(float4 position, Player* p) : owner(p) {
  pos = wrap_pos(position);
  prevPos = pos;
  if (p) p->castle = this;
  instances.push(this);
}

void CastleObject::onKill() {
  Player* p = owner.get();
  while (mana > 0.0f) {
    // minf gives the last ball exactly what is left, so mana ends at zero and the loop stops: with
    // 3 stored and a draw of 0.6, 3.2 is cut to 3.
    const float amount = minf(game_rnd.uniform() * 4.5f + 0.5f, mana);
    // The new ball adds the amount back, so the owner's capacity does not change.
    if (p) p->manaBonus -= amount;
    // Drawn one by one because C++ leaves the evaluation order of call arguments open; this keeps
    // the order of the draws fixed.
    const float u1 = game_rnd.uniform();
    const float u2 = game_rnd.uniform();
    const float u3 = game_rnd.uniform();
    const float u4 = game_rnd.uniform();
    const float u5 = game_rnd.uniform();
    new ManaBall(pos + float4(3.0f * (2.0f * u5 - 1.0f), 3.0f, 3.0f * (2.0f * u4 - 1.0f), 0.0f),
                 float4(3.0f * (2.0f * u3 - 1.0f), 3.0f * (u2 + 1.0f), 3.0f * (2.0f * u1 - 1.0f), 0.0f), amount);
    mana -= amount;
  }
  leaveGrid();
}

void CastleObject::updatePos(float dt) {
  // Done before the timer check, so the castle follows the land on updates without a build step
  // too.
  pos += float4(0.0f, hm_land_depth(pos, 0.5f, true), 0.0f, 0.0f);
  buildTimer -= dt;
  if (buildTimer > 0.0f) return;
  buildTimer = BUILD_INTERVAL;

  // Later stamps keep the base the castle was founded on and re-assert its shape.
  hm_stamp_building(round_int(pos.getX()), round_int(pos.getZ()), -1, hm_target_height, !firstStamp);
  firstStamp = false;

  // Consuming a ball takes it out of its grid cell and moves another into its slot, so the balls are
  // collected before any is consumed: a walk over the live cells would skip the moved one.
  const float x = pos.getX(), z = pos.getZ();
  GridQuery q;
  q.query(float4(x - ABSORB_HALF_XZ, z - ABSORB_HALF_XZ, x + ABSORB_HALF_XZ, z + ABSORB_HALF_XZ), false);
  DynArray<GameObj*> balls;
  q.collect(balls, KIND_MANA_BALL);
  for (int i = 0; i < balls.size(); i++) {
    if (mana >= maxMana()) break;
    // The offset is taken across the map seam: a ball at x 255 is 2 away from a castle at x 1, not
    // 254.
    const float4 d = wrap_centered(balls[i]->getPos() - pos);
    if (std::fabs(d.getX()) <= ABSORB_HALF_XZ && std::fabs(d.getZ()) <= ABSORB_HALF_XZ &&
        std::fabs(d.getY()) <= ABSORB_HALF_Y)
      mana += balls[i]->consumed();
  }

  for (int i = 0; i < gatherers.size();) {
    if (!gatherers[i].get())
      gatherers.remove(i, 1);
    else
      i++;
  }
  // One gatherer per build step at most; its constructor adds it to gatherers, so nothing is
  // stored here.
  if (gatherers.size() < maxGatherers) {
    const float a = game_rnd.uniformSigned();
    const float b = game_rnd.uniformSigned();
    new ManaGatherer(pos + float4(GATHERER_SPAWN_OFFSET * b, GATHERER_SPAWN_OFFSET, GATHERER_SPAWN_OFFSET * a, 0.0f),
                     this);
  }
}

void CastleObject::renderDebug(float, float t) {
  const float4 p = wrap_near_view(interpPos(t));
  const float4 top = p + float4(0.0f, 2.5f, 0.0f, 0.0f);
  debug_vis_box(p, top, 0xFFFFFFFF, 0.1f);
  debug_vis_cube(top, 0.5f, 0xFFFFFFFF);
}
