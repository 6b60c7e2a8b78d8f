#pragma once
// The player's base: settles on the land, stamps the castle template into the target heights once a second,
// keeps up to five mana gatherers and absorbs the mana balls that come within reach, storing their mana.
// Killed, it scatters what it stored as mana balls.
#include "cont/qz_staticArray.h"
#include "cont/qz_weakRef.h"
#include "game/compiler/ballBody.h"
#include "game/compiler/missiles.h"

class ManaGatherer;

constexpr float CASTLE_CAPACITY = 35.0f;
constexpr int CASTLE_MAX_GATHERERS = 5;

class CastleObject : public PositionedObj {
 public:
  // At wrap_pos(position); becomes owner's castle (replacing any earlier one) when an owner is given.
  CastleObject(float4 position, Player* owner);

  // Scatters the stored mana as balls of 0.5 to 5 each.
  void onKill() override;
  const char* className() const override { return "CastleObject"; }
  bool isKindOf(int bit) const override { return kind_set_has(KINDS_CASTLE, bit); }
  float maxMana() const override { return CASTLE_CAPACITY; }
  // Above 1 when the last absorbed ball overshot the capacity.
  float manaRatio() override { return mana / maxMana(); }
  void update(float dt) override { updateStatic(dt); }
  // Settling every tick; building, absorbing and keeping gatherers once a second.
  void updatePos(float dt) override;
  void renderDebug(float lag, float t) override;

  WeakRef<Player> owner;
  float buildTimer = 0.0f;  // seconds to the next build step; 0: the first update builds
  bool firstStamp = true;
  // Declared after owner so that the gatherers' references are destroyed first.
  StaticArray<WeakRef<ManaGatherer>, 9> gatherers;
  int maxGatherers = CASTLE_MAX_GATHERERS;
  float mana = 0.0f;

  static DynArray<CastleObject*> instances;
};

// The castle spell's missile: where it lands it raises a castle for its player.
class CastleMissile : public Missile {
 public:
  CastleMissile(float4 start, float4 dir, GameObj* caster);
  ~CastleMissile() override { player.unlink(); }

  // Frees the player's castle spell again.
  void onKill() override;
  const char* className() const override { return "CastleMissile"; }
  bool isKindOf(int bit) const override { return kind_set_has(KINDS_CASTLE_MISSILE, bit); }
  // A castle at the hit point when the player is still there, then the kill.
  void onHitGround() override;
  // Makes the missile p's castle missile in flight.
  void setPlayer(Player* p) override;

  WeakRef<Player> player;

  static DynArray<CastleMissile*> instances;
};
