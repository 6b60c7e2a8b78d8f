#pragma once
// The program-wide random generator: a 64-bit linear congruential state whose high 32 bits are the
// output. Integer draws take next() modulo n or mask its low bits at the call site.
#include "misc/qz_types.h"

struct Rnd {
  u64 state;

  u32 next() {
    state = state * 0x5851F42D4C957F2DULL + 0x14057B7EF767814FULL;
    return u32(state >> 32);
  }
  // In [0, 1]: the top 128 outputs round to exactly 1.0.
  float uniform() { return float(next()) * 0x1p-32f; }
  float uniformSigned() { return uniform() * 2.0f - 1.0f; }
  float uniformRange(float a, float b) { return a + uniform() * (b - a); }
};

// Starts at 12345; the game's entry seeds it once from the performance counter and never again. The
// seed is logged as "game_rnd_seed=%" PRIu64 ";" (a 64-bit format that every C runtime reads alike).
extern Rnd game_rnd;
