#pragma once
// A free piece of mana lying in the world: a small tumbling ball that falls, slides to rest on land or
// water and spins, seen as two white trails from the ends of its spinning axis and one sphere shadow. Every
// ball made adds its amount to cur_player's mana bonus.
#include "game/compiler/ballBody.h"

class ManaBall : public BallObj {
 public:
  ManaBall(float4 position, float4 velocity, float amount);

  // The trails fade out.
  void onKill() override;
  const char* className() const override { return "ManaBall"; }
  bool isKindOf(int bit) const override { return kind_set_has(KINDS_MANA_BALL, bit); }
  void update(float dt) override;
  // Its own move: gravity's contact with the surface (no bounce, friction), the spin and the trails.
  void collide(float4 move, float dt) override;
  void renderDebug(float lag, float t) override;
  void renderShadow(float lag, float t) override;
  // Frees both trails at once (the gatherer swallows the ball).
  void killTrails() override;
  // 0 when already killed; otherwise kills the ball and answers its amount.
  float consumed() override;
  void setAmount(float a) override;
  void addMana(float x) override;

  float4 rotation;      // quaternion at the current tick
  float4 prevRotation;  // at the previous tick
  float4 spin;          // body-frame turn applied every tick
  float amount;
  float spinTimer = 0.0f;  // seconds until a new spin axis is drawn
  int trails[2] = {-1, -1};
  float4 velocity;

  static DynArray<ManaBall*> instances;
};

// The radius of a ball of that much mana (close to the cube root, so volume follows mana).
inline float mana_ball_radius(float amount) { return std::pow(amount, 0.33333f); }
