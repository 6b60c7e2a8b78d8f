#pragma once
// The player: a ball of radius 0.5 that the user flies, with health, mana, a mana-capacity bonus, two spell
// slots (left and right mouse button), and weak references to its castle and to the castle missile in flight.
#include "cont/qz_weakRef.h"
#include "game/compiler/ballBody.h"

class Player : public BallObj {
 public:
  // Placed at wrap_pos(start), then set onto the land or water surface.
  explicit Player(float4 start);
  ~Player() override;

  void onKill() override { leaveGrid(); }
  const char* className() const override { return "Player"; }
  bool isKindOf(int bit) const override { return kind_set_has(KINDS_PLAYER, bit); }

  // Mana, health and bonus back to the start of a world.
  void reset() override;
  float maxMana() const override;
  // Clears a negative bonus first (the HUD reads this every frame).
  float manaRatio() override;
  bool consumeMana(float amount) override;
  // Straight 3-D distance to the castle (not across the seam); 512 without one.
  float distToCastle() const override;
  void updateControl(float dt, float step, float4& move, const float4x4& camera, int dash) override;
  void update(float) override {}
  void setSpell(int slot, Spell* spell) override;
  void onDamage(float amount) override;
  void onDeath() override { respawnTimer = 1.0f; }
  void onCastleDestroyed() override { castle = nullptr; }
  // pos only: the control step sets prevPos at the start of every tick.
  void setPos(float4 p) override { pos = wrap_pos(p); }
  float healthRatio() const override { return health / maxHealth; }
  void addDamage(float amount) override;
  bool isDead() const override { return !(0.0f < health); }
  bool isAlive() const override { return !isDead(); }
  void collide(float4 move, float) override { slideCollide(move); }

  Spell* spells[2] = {nullptr, nullptr};
  WeakRef<GameObj> castle;         // set by the castle when it is built
  WeakRef<GameObj> castleMissile;  // the castle missile in flight
  float respawnTimer = 1.0f;
  float mana = 0.0f;
  double manaBonus = 0.0;
  bool infiniteMana = false;
  float health = 20.0f;
  float maxHealth = 20.0f;
  float4 velocity;

  static DynArray<Player*> instances;
};

// Flips cur_player's infinite mana (developer key).
void toggle_infinite_mana();
