#pragma once
// A castle's flying servant: it roams for mana balls, draws one into its mouth and swallows it, and once it
// carries 2 mana (or has searched for 5 seconds) flies home and spits its load out beside the castle in the
// first half of the castle's build cycle. Its eyes follow a look point. It dies when it finds its castle
// gone on the way home, dropping what it carries.
#include "cont/qz_weakRef.h"
#include "game/compiler/ballBody.h"

class CastleObject;
class ManaBall;

constexpr float GATHERER_CAPACITY = 2.0f;

class ManaGatherer : public BallObj {
 public:
  // At wrap_pos(position), facing a random way; pushes a reference to itself onto castle->gatherers.
  ManaGatherer(float4 position, CastleObject* castle);
  ~ManaGatherer() override;

  // Drops the load as a mana ball.
  void onKill() override;
  const char* className() const override { return "ManaGatherer"; }
  bool isKindOf(int bit) const override { return kind_set_has(KINDS_MANA_GATHERER, bit); }
  float maxMana() const override { return GATHERER_CAPACITY; }
  float manaRatio() override { return mana / maxMana(); }
  void update(float dt) override;
  void collide(float4 move, float) override { slideCollide(move); }
  void renderDebug(float lag, float t) override;
  void updateLogic(float dt) override;
  void renderShadow(float lag, float t) override;
  void render(float lag, float t) override;
  // Turns heading towards delta (at most acos(1 - 0.1 turn)) and answers the velocity wanted: zero when
  // the goal is behind or within 1 unit horizontally of the point stopDist short of it.
  float4 updateMoveTo(float4 delta, float turn, float stopDist) override;

  WeakRef<CastleObject> castle;
  WeakRef<ManaBall> ball;  // the ball being fetched; null while searching or going home
  float mana = 0.0f;
  float4 heading;  // horizontal unit facing (x, 0, z, 0)
  float4 prevHeading;
  float mouthUp = 0.0f;
  float mouthForward = 0.0f;  // 2 while a ball is drawn to the mouth, 0 while it is swallowed
  float4 lookPoint;
  float4 prevLookPoint;
  WeakRef<GameObj> lookTarget;  // what lookPoint chases; null: it stays
  float retargetTimer = 0.0f;
  float grabTime = 0.0f;
  float searchTime = 0.0f;
  float bobPhase = 0.0f;  // [0, 1)
  float engage = 0.0f;
  float engageTarget = 0.0f;
  float fill = 0.0f;
  float4 velocity;

  static DynArray<ManaGatherer*> instances;

 private:
  void chooseLookTarget();
  // Heading home; false when the castle is gone (the gatherer has killed itself).
  bool goHome(float dt, float4* desired);
  void chooseBall();
  void fetchBall(ManaBall* b, float dt, float4* desired);
  void keepApart();
  float4x4 frame(float t) const;
};
