#pragma once
// Shared by the castle, gatherer, wyvern, portal and population tests: the mana the world holds, the
// player's input step and a camera to give it.
#include <gtest/gtest.h>
#include "core/math.h"
#include "harness.h"

class Player;

// Mana in live (not killed) balls, gatherers' loads and castles' stores.
double world_mana();
// The player's mana bonus matches world_mana within 1e-4.
::testing::AssertionResult mana_balanced(const Player* p);
// A camera at pos looking along fwd (horizontal right axis; fwd not vertical).
float4x4 camera_looking(float4 pos, float4 fwd);
// The game's input step for cur_player (buttons pressed this tick), then sim_tick.
void player_step(const float4x4& camera, float4 move, bool left, bool right);
// Ticks until pred holds or limit ticks have run; answers the ticks run, or -1.
template <class Pred>
int tick_until(Pred pred, int limit) {
  for (int t = 1; t <= limit; t++) {
    sim_tick();
    if (pred()) return t;
  }
  return -1;
}
