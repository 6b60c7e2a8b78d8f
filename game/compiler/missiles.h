#pragma once
// Missiles: the balls that spells throw. Each flies in a straight line at 50 units per second from its cast
// point, files itself in the object grid as it goes, and when its lowest point dips below the land or
// water surface applies its ground effect and dies; unspent, it dies when its lifetime runs out.
#include "cont/qz_weakRef.h"
#include "game/compiler/ballBody.h"
#include "misc/qz_types.h"

constexpr float MISSILE_SPEED = 50.0f;
constexpr float MISSILE_LIFETIME = 3.84f;

class Missile : public BallObj {
 public:
  ~Missile() override { owner.unlink(); }

  // lifetime, then the straight move and the ground test, the wrap and the grid cell unless it hit.
  void update(float dt) override;
  // pos += move (no wrap); below the surface: onHitGround (its effect, then the kill).
  void collide(float4 move, float dt) override;
  // A cube of half-size radius in the missile's colour, at the copy nearest to the view.
  void renderDebug(float lag, float t) override;
  // Only the fireball reacts to being hit.
  void onHitObject(GameObj*) override {}

  u32 color;
  WeakRef<GameObj> owner;  // the caster; kept for the missile's life
  float lifetime;
  float4 velocity;  // 50 x the normalised cast direction, or zero for a zero direction

 protected:
  // pos = prevPos = wrap_pos(start). The derived class appends itself to its own list.
  Missile(float4 start, float4 dir, GameObj* caster, u32 debugColor, float life);
};

#define MISSILE_CLASS(Name, KINDS)                                                      \
 public:                                                                                \
  Name(float4 start, float4 dir, GameObj* caster);                                      \
  const char* className() const override { return #Name; }                              \
  bool isKindOf(int bit) const override { return kind_set_has(KINDS, bit); }            \
  void onHitGround() override;                                                          \
  static DynArray<Name*> instances;

class Fireball : public Missile {
  MISSILE_CLASS(Fireball, KINDS_FIREBALL)
  // Burned out on a wyvern: no ground effect.
  void onHitObject(GameObj*) override { kill(); }
};
class Waterball : public Missile { MISSILE_CLASS(Waterball, KINDS_WATERBALL) };
class FaultMissile : public Missile { MISSILE_CLASS(FaultMissile, KINDS_FAULT_MISSILE) };
class HouseMissile : public Missile { MISSILE_CLASS(HouseMissile, KINDS_HOUSE_MISSILE) };
class CraterMissile : public Missile { MISSILE_CLASS(CraterMissile, KINDS_CRATER_MISSILE) };
class HillMissile : public Missile { MISSILE_CLASS(HillMissile, KINDS_HILL_MISSILE) };
class PitMissile : public Missile { MISSILE_CLASS(PitMissile, KINDS_PIT_MISSILE) };
class WaterSourceMissile : public Missile { MISSILE_CLASS(WaterSourceMissile, KINDS_WATER_SOURCE_MISSILE) };
class WaterSinkMissile : public Missile { MISSILE_CLASS(WaterSinkMissile, KINDS_WATER_SINK_MISSILE) };
