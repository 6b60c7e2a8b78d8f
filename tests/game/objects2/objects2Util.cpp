/*
 * Sums the mana the world holds to compare it with a player's bonus, and turns a view direction
 * and button presses into one input step followed by one tick. The global key table is set and
 * cleared within that step.
 */
#include "objects2Util.h"
#include <cmath>
#include <cstring>
#include "game/compiler/castle.h"
#include "game/compiler/gatherer.h"
#include "game/compiler/manaBall.h"
#include "game/compiler/player.h"
#include "harness.h"
#include "korv/input.h"
#include "win32.h"

double world_mana() {
  double sum = 0.0;
  for (ManaBall* b : ManaBall::instances)
    if (!b->isKilled()) sum += b->amount;
  for (ManaGatherer* g : ManaGatherer::instances)
    if (!g->isKilled()) sum += g->mana;
  for (CastleObject* c : CastleObject::instances)
    if (!c->isKilled()) sum += c->mana;
  return sum;
}

::testing::AssertionResult mana_balanced(const Player* p) {
  const double inWorld = world_mana();
  // The amounts are summed from floats, so a small rounding difference is allowed.
  if (std::fabs(p->manaBonus - inWorld) < 1e-4) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "bonus " << p->manaBonus << " but the world holds " << inWorld;
}

float4x4 camera_looking(float4 pos, float4 fwd) {
  const float4 f = normalize3(fwd);
  // For f = (0, 0, 1) this gives (1, 0, 0).
  const float4 right = normalize3(cross3(float4(0, 1, 0, 0), f));
  return float4x4(right, cross3(f, right), f, pos);
}

void player_step(const float4x4& camera, float4 move, bool left, bool right) {
  if (left) key_table[VK_LBUTTON] |= KEY_PRESSED;
  if (right) key_table[VK_RBUTTON] |= KEY_PRESSED;
  cur_player->updateControl(TICK, 0.4f, move, camera, 0);
  // Cleared before the tick, so no press carries over into the next step.
  memset(key_table, 0, sizeof key_table);
  sim_tick();
}
