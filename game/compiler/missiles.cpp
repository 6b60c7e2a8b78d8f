/*
 * Gives all missiles their shared flight: a tick ages the missile, moves it and tests the surface,
 * leaving the effect of a hit to the derived class's onHitGround.
 */
#include "game/compiler/missiles.h"
#include "korv/debugVis.h"

Missile::Missile(float4 start, float4 dir, GameObj* caster, u32 debugColor, float life)
    : color(debugColor), owner(caster), lifetime(life) {
  radius = 0.5f;
  pos = wrap_pos(start);
  prevPos = pos;
  velocity = safe_unit3(dir) * MISSILE_SPEED;
}

void Missile::update(float dt) {
  // Time is spent before the move, so the reach stays within 50 x 3.84 = 192 units, less than one
  // lap of the 256-unit map.
  lifetime -= dt;
  if (lifetime <= 0.0f) {
    kill();
    return;
  }
  prevPos = pos;
  collide(velocity * dt, dt);
  wrapAfterMove();
  fileInGrid();
}

void Missile::collide(float4 move, float) {
  pos += move;
  // update wraps pos only after this, so onHitGround may see a point slightly outside the map
  // range.
  if (collidesWithGround()) onHitGround();
}

void Missile::renderDebug(float, float t) { debug_vis_cube(wrap_near_view(interpPos(t)), radius, color); }

#define MISSILE_DEFINITIONS(Name, COLOR)                                                          \
  DynArray<Name*> Name::instances;                                                                \
  Name::Name(float4 start, float4 dir, GameObj* caster) : Missile(start, dir, caster, COLOR, MISSILE_LIFETIME) { \
    instances.push(this);                                                                         \
  }

MISSILE_DEFINITIONS(Fireball, 0xFFFF8800)
MISSILE_DEFINITIONS(Waterball, 0xFF1166FF)
MISSILE_DEFINITIONS(FaultMissile, 0xFF663311)
MISSILE_DEFINITIONS(HouseMissile, 0xFF661100)
MISSILE_DEFINITIONS(CraterMissile, 0xFFAA5522)
MISSILE_DEFINITIONS(HillMissile, 0xFF663311)
MISSILE_DEFINITIONS(PitMissile, 0xFF663311)
MISSILE_DEFINITIONS(WaterSourceMissile, 0xFF2299FF)
MISSILE_DEFINITIONS(WaterSinkMissile, 0xFF000000)
