#pragma once
// The enemy: a flying serpent of 16 body points one unit apart that circles its target (the player) at
// varying distances and heights and now and then dives at it. Body points touching the target bite; fireballs
// touching the body hurt it and knock it aside; the tenth hit scatters 8 mana balls worth 2 mana. Wyverns
// are never in the object grid and have no position operations.
#include "cont/qz_weakRef.h"
#include "game/compiler/gameobj.h"
#include "misc/qz_types.h"

constexpr int WYVERN_POINTS = 16;
constexpr float WYVERN_HEALTH = 10.0f;

class WyvernMonster : public GameObj {
 public:
  // The head at position, the body a random wiggle of unit steps heading roughly along +x.
  explicit WyvernMonster(float4 position);
  ~WyvernMonster() override { target.unlink(); }

  const char* className() const override { return "WyvernMonster"; }
  bool isKindOf(int bit) const override { return kind_set_has(KINDS_WYVERN, bit); }
  void update(float dt) override;
  void onDamage(float) override {}
  // Eight mana balls from every second body point, then the kill.
  void onDeath() override;
  float healthRatio() const override { return health / maxHealth; }
  void addDamage(float amount) override;
  bool isDead() const override { return health <= 0.0f; }
  bool isAlive() const override { return !isDead(); }
  // A chain of balls of radius 1.
  bool testBallColl(float4 centre, float radius) const override;
  void renderDebug(float, float) override {}
  // The target's position (the map origin without one) plus targetOffset.
  float4 calcTargetPos() override;
  // Decisions (circle or dive) and steering.
  void updateLogic(float dt) override;
  // One point of damage and a knock of the body away from hitPos.
  void onHit(float4 hitPos) override;
  // Every point at unit distance behind the one before it.
  void forceChainPos() override;
  void renderShadow(float lag, float t) override;
  // A head, 15 body segments and a tail.
  void render(float lag, float t) override;

  u32 color1;  // head and front of the body
  u32 color2;  // tail and back of the body
  float4 points[WYVERN_POINTS];      // point 0 is the head
  float4 prevPoints[WYVERN_POINTS];  // at the previous tick
  float4 velocity;                   // of the head, units per second
  int numPoints = WYVERN_POINTS;
  WeakRef<GameObj> target;
  float4 targetOffset;  // where it flies, relative to the target
  float decisionTimer = 0.0f;
  float biteCooldown = 0.0f;
  bool diving = false;
  float health = WYVERN_HEALTH;
  float maxHealth = WYVERN_HEALTH;

  static DynArray<WyvernMonster*> instances;
};

// A wyvern at position (nothing in the game's flow calls this; the director creates its own).
void spawn_wyvern(float4 position);
