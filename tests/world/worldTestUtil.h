#pragma once
// Helpers shared by the world tests: generator bookkeeping and grid fingerprints.
#include <cstring>

#include "core/rnd.h"
#include "misc/qz_types.h"

// How many draws took the generator from `from` to `to` (searching up to limit draws; -1 when not found).
inline long draws_between(Rnd from, const Rnd& to, long limit) {
  for (long n = 0; n <= limit; ++n) {
    if (from.state == to.state) return n;
    from.next();
  }
  return -1;
}

inline u64 fnv1a(const void* data, size_t bytes, u64 h = 0xcbf29ce484222325ull) {
  const u8* p = static_cast<const u8*>(data);
  for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// The state whose next output is `output`: steps the generator back from a state with that high word.
inline u64 state_before_output(u32 output, u32 low = 0) {
  const u64 mul = 0x5851F42D4C957F2DULL, inc = 0x14057B7EF767814FULL;
  u64 inv = 1;  // inverse of the odd multiplier modulo 2^64 by Newton's iteration
  for (int i = 0; i < 6; ++i) inv *= 2 - mul * inv;
  const u64 after = (u64(output) << 32) | low;
  return (after - inc) * inv;
}
