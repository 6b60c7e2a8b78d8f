/*
 * Checks the random generator by its exact sequence and by outputs chosen in advance. Each step
 * updates a 64-bit state and returns its high word, so a helper runs one step backwards to find
 * the state that produces a wanted output.
 */
#include <gtest/gtest.h>
#include "core/rnd.h"

namespace {

const u64 MUL = 6364136223846793005ULL;
const u64 INC = 1442695040888963407ULL;

// The state whose successor has `output` as its high word.
u64 state_before_output(u32 output) {
  u64 inv = 1;  // the multiplier's inverse mod 2^64 by Newton's iteration
  // The multiplier is odd, so 1 is its inverse in the lowest bit; each round doubles the correct
  // bits, and six rounds reach 64.
  for (int i = 0; i < 6; i++) inv *= 2 - MUL * inv;
  // The low word is arbitrary, since only the high word is returned.
  u64 wanted = u64(output) << 32 | 0x1234;
  return (wanted - INC) * inv;
}

TEST(rnd, sequence_from_the_static_seed) {
  Rnd r = {12345};
  EXPECT_EQ(r.next(), 470636529u);
  EXPECT_EQ(r.state, 0x1C0D57F10C894254ULL);
  EXPECT_EQ(game_rnd.state, 12345u);  // until the entry seeds it
  Rnd z = {0};
  z.next();
  EXPECT_EQ(z.state, INC);
}

TEST(rnd, floats_at_the_boundary_outputs) {
  struct Case {
    u32 output;
    float uniform, signedValue;
  };
  // Near 2^32 floats are 256 apart: 4294967167 rounds down and stays below 1, while 4294967168 is
  // a tie that rounds up, so 1.0 itself can occur.
  const Case cases[] = {
      {0, 0.0f, -1.0f},
      {4294967167u, 0x1.fffffep-1f, 0x1.fffffcp-1f},
      {4294967168u, 1.0f, 1.0f},
      {4294967295u, 1.0f, 1.0f},
      {0x80000000u, 0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    Rnd r = {state_before_output(c.output)};
    Rnd s = r;
    EXPECT_EQ(r.uniform(), c.uniform) << c.output;
    EXPECT_EQ(s.uniformSigned(), c.signedValue) << c.output;
  }
}

TEST(rnd, ranges_accept_either_order) {
  Rnd r = {99};
  for (int i = 0; i < 1000; i++) {
    float v = r.uniformRange(5, 2);
    EXPECT_GE(v, 2.0f);
    EXPECT_LE(v, 5.0f);
  }
  Rnd top = {state_before_output(0xFFFFFFFFu)};
  // The top output gives exactly 1, which lands on the second bound: 5 + (2 - 5) * 1 = 2.
  EXPECT_EQ(top.uniformRange(5, 2), 2.0f);
}

}  // namespace
