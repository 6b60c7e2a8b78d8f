/*
 * Runs the player's body: health, mana, movement, casting and respawn. updateControl is the whole
 * tick: it falls or regenerates, collides, derives the velocity, wraps, reads the mouse and files
 * the player in the grid. Death in addDamage starts a countdown that the tick runs down before it
 * accepts a click to respawn.
 */
#include "game/compiler/player.h"
#include "game/compiler/gameHooks.h"
#include "korv/input.h"
#include "korv/log.h"
#include "win32.h"

DynArray<Player*> Player::instances;

static const double MAX_MANA_BASE = 4.0;
static const float REGEN_RADIUS = 15.0f;
static const float NO_CASTLE_DISTANCE = 512.0f;
static const float DEAD_GRAVITY = 10.0f;
static const float CAST_SIDE = 2.0f;
static const float CAST_AHEAD = 2.0f;

Player::Player(float4 start) {
  radius = 0.5f;
  pos = wrap_pos(start);
  pos += float4(0.0f, calcLandDepth().getX(), 0.0f, 0.0f);
  prevPos = pos;
  instances.push(this);
}

Player::~Player() {
  castleMissile.unlink();
  castle.unlink();
}

float Player::maxMana() const { return float(manaBonus + MAX_MANA_BASE); }

void Player::reset() {
  mana = 0.0f;
  health = maxHealth;
  manaBonus = 0.0;
}

float Player::manaRatio() {
  // Keeps maxMana at 4 or more, so the division below never meets zero.
  if (manaBonus < 0.0) manaBonus = 0.0;
  return mana / maxMana();
}

bool Player::consumeMana(float amount) {
  // All or nothing: a refused cost leaves mana untouched, and a cost equal to mana is accepted.
  if (amount > mana) return false;
  mana -= amount;
  return true;
}

float Player::distToCastle() const {
  const GameObj* c = castle.get();
  if (!c) return NO_CASTLE_DISTANCE;
  return length3(c->getPos() - pos).getX();
}

void Player::setSpell(int slot, Spell* spell) {
  if (slot == 0 || slot == 1) spells[slot] = spell;
}

void Player::onDamage(float) { flash_color = float4(1.0f, 0.0f, 0.0f, 0.9f); }

void Player::addDamage(float amount) {
  // Further hits on a dead player must not reach onDeath, which would restart the respawn
  // countdown.
  if (isDead()) return;
  onDamage(amount);
  health -= amount;
  if (isDead()) onDeath();
}

void Player::updateControl(float dt, float step, float4& move, const float4x4& camera, int) {
  ASSERT(dt > 0);
  if (isDead()) {
    respawnTimer -= dt;
    velocity -= float4(0.0f, DEAD_GRAVITY * dt, 0.0f, 0.0f);
    velocity *= 1.0f - dt;
    move = velocity * dt;
    step = length3(move).getX();
    flash_color = float4(0.5f, 0.0f, 0.0f, 0.9f);
  } else {
    float g;
    // Near the castle health grows by 1 and mana by 10% of capacity per second, elsewhere by 0.1
    // and 3%: an empty store fills in 10 seconds or about 33.
    if (distToCastle() <= REGEN_RADIUS) {
      health += dt;
      g = 0.1f * dt;
    } else {
      health += 0.1f * dt;
      g = 0.03f * dt;
    }
    mana += g * maxMana();
    if (infiniteMana) mana = maxMana();
    if (health >= maxHealth) health = maxHealth;
    if (mana >= maxMana()) mana = maxMana();
  }

  // Standing still while sunk into rising land or water lifts the player by at most step per tick.
  if (movemask(move == 0.0f) == 15) {
    const float depth = calcLandDepth().getX();
    if (depth > 0.0f) move = float4(0.0f, minf(depth, step), 0.0f, 0.0f);
  }

  prevPos = pos;
  collide(move, dt);
  // Measured before the wrap, so crossing the seam does not look like a jump of 256 units.
  // Velocity thus reflects the move collide allowed, and the caller gets it back through move.
  move = pos - prevPos;
  velocity = move / dt;
  wrapAfterMove();

  // While a spell is being chosen, clicks neither cast nor respawn.
  if (!spell_select_mode) {
    const float4 right = camera.r0, forward = camera.r2;
    if (isAlive()) {
      if (spells[0] && input_key_pressed(VK_LBUTTON))
        spells[0]->castSpell(pos - right * CAST_SIDE + forward * CAST_AHEAD, forward, this);
      if (spells[1] && input_key_pressed(VK_RBUTTON))
        spells[1]->castSpell(pos + right * CAST_SIDE + forward * CAST_AHEAD, forward, this);
    } else if (respawnTimer <= 0.0f && (input_key_pressed(VK_LBUTTON) || input_key_pressed(VK_RBUTTON))) {
      health = maxHealth;
      reset_view();
      if (GameObj* c = castle.get())
        setPos(c->getPos());
      else
        new_world();
      placeOnGround();
    }
  }

  // Filed even when dead.
  const float x = pos.getX(), z = pos.getZ();
  updateGridCell(float4(x - 1.0f, z - 1.0f, x + 1.0f, z + 1.0f));
}

void toggle_infinite_mana() {
  if (cur_player) cur_player->infiniteMana = !cur_player->infiniteMana;
}
