// World generation: determinism, the exact number of draws of every step, the in-place subdivision against a
// double-buffered one, and what a finished world looks like.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/rnd.h"
#include "tests/world/upcallsStub.h"
#include "tests/world/worldTestUtil.h"
#include "world/hmGen.h"
#include "world/hmNoise.h"
#include "world/hmap.h"

namespace {

// Each hash seeds the next, so the order of the arrays is part of the value, and changing it
// invalidates the golden checksums. hm_water_prev and hm_material are left out; the test checks
// them directly.
u64 world_checksum() {
  u64 h = fnv1a(hm_height, sizeof hm_height);
  h = fnv1a(hm_target_height, sizeof hm_target_height, h);
  h = fnv1a(hm_water, sizeof hm_water, h);
  return fnv1a(hm_ground, sizeof hm_ground, h);
}

struct GeneratedWorld {
  u64 checksum;
  u64 finalState;
  std::string log;
};

// The map and the recorded camera calls are cleared first, so nothing from an earlier world
// reaches the result and the camera count covers this run alone.
GeneratedWorld generate(u64 seed) {
  game_rnd.state = seed;
  camera_pos_calls.clear();
  testing::internal::CaptureStdout();
  hm_clear();
  hm_generate();
  // Braced initialisers are evaluated from left to right: the checksum and state are taken before
  // the captured log is fetched.
  GeneratedWorld w{world_checksum(), game_rnd.state, testing::internal::GetCapturedStdout()};
  return w;
}

// Replays the draws hm_generate must make from `seed`, given how many random directions its erosion drew.
u64 replay_generation_draws(u64 seed, unsigned randomDirections, std::string* ran) {
  Rnd r{seed};
  auto skip = [&r](unsigned long n) {
    for (unsigned long i = 0; i < n; ++i) r.next();
  };
  // Scales a 32-bit draw to [0, 1), so decide(0.3) holds for the lowest 30% of outputs. The draw
  // is spent whether or not the optional step then runs.
  auto decide = [&r](double p) { return double(r.next()) * 0x1p-32 < p; };
  // The noise tables take 1536 draws, then come two rounds of a colour (3) and a rock layer. A
  // layer's 87376 is the sum over its seven subdivision levels, 16 + 64 + ... + 65536, one draw
  // for each point written.
  skip(1536 + 3 + 87376 + 3 + 87376);
  if (decide(0.3)) {
    *ran += "hills ";
    // The step itself draws 256 values; one further draw belongs to the choice to run it.
    skip(1 + 256);
  }
  if (decide(0.3)) {
    *ran += "faults ";
    skip(1 + 256);
  }
  if (decide(0.7)) {
    *ran += "lines ";
    // The argument is evaluated before skip starts, so the count is drawn first: 5 to 9 lines with
    // 6 draws each.
    skip(6 * (r.next() % 5 + 5));
  }
  if (decide(0.3)) {
    *ran += "old-craters ";
    skip(4 * (r.next() % 20 + 3));
  }
  // Two draws for the start of each of 92160 droplets. The number of random directions depends on
  // the terrain and cannot be replayed from the seed, so it comes from the log.
  skip(2 * 92160 + randomDirections);
  if (decide(0.3)) {
    *ran += "new-craters ";
    skip(4 * (r.next() % 5 + 1));
  }
  if (decide(0.3)) {
    *ran += "buildings ";
    // Between 10 and 39 buildings with 3 draws each.
    skip(3 * (r.next() % 30 + 10));
  }
  return r.state;
}

// Reads the count that follows the phrase in the erosion's log line; strtoul stops at the first
// character that is not a digit.
unsigned random_directions_in(const std::string& log) {
  const size_t at = log.find(" long paths cut, ");
  EXPECT_NE(at, std::string::npos) << log;
  return unsigned(std::strtoul(log.c_str() + at + std::strlen(" long paths cut, "), nullptr, 10));
}

}  // namespace

// Regression values: they pin the generated worlds of two seeds (heights, targets, water, ground) and the
// generator state after them. Any change of draw order or float rounding shows here. After an intended change,
// run with QM_PRINT_GOLDEN=1 to print the new values and say why they changed in the commit.
TEST(world_generation, is_a_pure_function_of_the_generator_state) {
  struct Golden {
    u64 seed, checksum, finalState;
  } goldens[] = {
      {0x5EED0171u, 0xd16d6d58fdf635faull, 0xf202190eba726e25ull},  // every optional step runs
      {0x5EED0001u, 0xc8177358adcd3400ull, 0xbb665f40bd7edfadull},  // none runs
  };
  for (const Golden& g : goldens) {
    const GeneratedWorld a = generate(g.seed);
    std::string ran;
    // Equal final states mean that generation made as many draws as the replay. A step that draws
    // one value more or less fails here even if the golden values are updated.
    EXPECT_EQ(a.finalState, replay_generation_draws(g.seed, random_directions_in(a.log), &ran)) << g.seed;
    if (std::getenv("QM_PRINT_GOLDEN"))
      std::printf("seed 0x%llx: checksum 0x%llxull, state 0x%llxull (%s)\n", (unsigned long long)g.seed,
                  (unsigned long long)a.checksum, (unsigned long long)a.finalState, ran.c_str());
    EXPECT_EQ(a.checksum, g.checksum) << std::hex << g.seed;
    EXPECT_EQ(a.finalState, g.finalState) << std::hex << g.seed;

    // Post-conditions of every world.
    float lo, hi;
    hm_height_range(&lo, &hi);
    // Generation centres the heights on zero: lo equals -hi up to a hundred-thousandth of the
    // range.
    EXPECT_LE(std::fabs(lo + hi), 1e-5f * (hi - lo));
    EXPECT_EQ(std::memcmp(hm_target_height, hm_height, sizeof hm_height), 0);
    EXPECT_EQ(std::memcmp(hm_water_prev, hm_water, sizeof hm_water), 0);
    ASSERT_EQ(camera_pos_calls.size(), 1u);
    EXPECT_EQ(camera_pos_calls[0].getX(), 0.0f);
    // Half the range is the height of the highest point after centring: for -20 to 20 the camera
    // is at 20.
    EXPECT_EQ(camera_pos_calls[0].getY(), (hi - lo) * 0.5f);
    EXPECT_EQ(camera_pos_calls[0].getZ(), 0.0f);
    EXPECT_EQ(camera_pos_calls[0].getW(), 1.0f);
    for (int i = 0; i < HMAP_CELLS; ++i) {
      const GroundCell& c = hm_ground[i];
      ASSERT_EQ(hm_water[i].depth, 0.0f);
      ASSERT_LE(c.landType(), 1) << i;
      ASSERT_EQ(c.mark(), 0) << i;
      if (c.landType() == LAND_BUILDING) {
        ASSERT_LE(c.tileIndex(), 18) << i;
      }
      ASSERT_EQ(hm_material[i].layers, 0u);
    }

    // A second run from the same seed in the same process catches state that survives hm_clear and
    // the reset of the generator.
    const GeneratedWorld b = generate(g.seed);
    EXPECT_EQ(a.checksum, b.checksum);
    EXPECT_EQ(a.finalState, b.finalState);
  }
}

TEST(world_generation, first_world_logs_its_time_and_range) {
  game_rnd.state = 0x5EED0001u;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(hm_init());
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("generated hmap in "), std::string::npos) << log;
  // The minus sign is expected because the centred range starts below zero.
  EXPECT_NE(log.find(" ms\nht range -"), std::string::npos) << log;
}

TEST(world_generation, steps_draw_exactly_their_share) {
  struct Case {
    const char* name;
    void (*run)();
    long draws;
  } cases[] = {
      {"noise tables", [] { hm_noise_init(); }, 1536},
      {"signed colour", [] { rnd_vec_signed(1.0f); }, 3},
      {"colour", [] { rnd_vec(1.0f); }, 3},
      {"rock layer", [] { hm_basic_rock(nullptr, -1, 0.0f, 1.0f, 255, 0.5f); }, 87376},
      {"smooth rock layer", [] { hm_basic_rock(nullptr, -1, 0.0f, 1.0f, 255, 0.0f); }, 87376},
      {"hills", [] { hm_cellular_hills(8, 0.0f, 10.0f, 1.0f); }, 256},
      {"block faults", [] { hm_block_faults(8, 1, 0.0f, 10.0f, 0.15f, 5, 4.0f); }, 256},
  };
  hm_clear();
  game_rnd.state = 42;
  hm_noise_init();
  for (const Case& c : cases) {
    // c.run advances game_rnd, so the starting point is copied first for counting the draws.
    const Rnd before = game_rnd;
    c.run();
    EXPECT_EQ(draws_between(before, game_rnd, 200000), c.draws) << c.name;
  }
  // Lanes run backwards: red from the third draw.
  Rnd r{7};
  // game_rnd receives a copy, so r can replay the same three draws below.
  game_rnd = r;
  const float4 v = rnd_vec(2.0f);
  const float u1 = r.uniform(), u2 = r.uniform(), u3 = r.uniform();
  EXPECT_EQ(v.getX(), u3 * 2.0f);
  EXPECT_EQ(v.getY(), u2 * 2.0f);
  EXPECT_EQ(v.getZ(), u1 * 2.0f);
  EXPECT_EQ(v.getW(), 0.0f);
}

// The subdivision written with a copy of each level: every point reads only values of the level before.
TEST(world_generation, in_place_subdivision_reads_only_the_previous_level) {
  for (u64 seed : {3u, 4u}) {
    // Static because the three arrays take 256 KB each, a lot for a stack; they are therefore
    // cleared or overwritten for each seed.
    static float got[HMAP_CELLS], expected[HMAP_CELLS], previous[HMAP_CELLS];
    std::memset(got, 0, sizeof got);
    std::memset(expected, 0, sizeof expected);
    game_rnd.state = seed;
    hm_fractal_noise(got, 1.0f, 0.6f);
    game_rnd.state = seed;
    // The coarsest lattice has four points, all at -0.5.
    for (int z = 0; z < 256; z += 128)
      for (int x = 0; x < 256; x += 128) expected[hm_index(x, z)] = -0.5f;
    float a = 1.0f;
    // Seven levels, from d = 128 to d = 2. Each halves the spacing and scales the random part by
    // 0.6.
    for (int d = 128; d >= 2; d /= 2, a *= 0.6f) {
      std::memcpy(previous, expected, sizeof expected);
      const int e = d / 2;
      for (int z = 0; z < 256; z += d)
        for (int x = 0; x < 256; x += d) {
          const float A = previous[hm_index(x, z)], B = previous[hm_index(x + d, z)];
          const float C = previous[hm_index(x, z + d)], D = previous[hm_index(x + d, z + d)];
          // The new point lies a quarter of the way from its nearest corner to the next in each
          // axis: weights 3/4 and 1/4 multiply to 9/16, 3/16, 3/16 and 1/16. The four points must
          // draw in this order to match hm_fractal_noise. At the far edge x + d is 256, which
          // hm_index has to map back onto the lattice.
          expected[hm_index(x, z)] = (9.0f * A + 3.0f * B + 3.0f * C + D) / 16.0f + a * game_rnd.uniform();
          expected[hm_index(x + e, z)] = (9.0f * B + 3.0f * A + 3.0f * D + C) / 16.0f + a * game_rnd.uniform();
          expected[hm_index(x, z + e)] = (9.0f * C + 3.0f * A + 3.0f * D + B) / 16.0f + a * game_rnd.uniform();
          expected[hm_index(x + e, z + e)] = (9.0f * D + 3.0f * B + 3.0f * C + A) / 16.0f + a * game_rnd.uniform();
        }
    }
    EXPECT_EQ(std::memcmp(got, expected, sizeof got), 0) << seed;
  }
}

TEST(world_generation, rock_layer_arguments_are_checked) {
  hm_clear();
  // The failing call runs in a child process that must exit with code 100 and print the condition;
  // the map in this process stays as hm_clear left it.
  EXPECT_EXIT(hm_basic_rock(nullptr, -1, 5.0f, 3.0f, 255, 0.5f), testing::ExitedWithCode(100), "min_ht<=max_ht");
  EXPECT_EXIT(hm_basic_rock(nullptr, -1, -1.0f, 3.0f, 255, 0.5f), testing::ExitedWithCode(100), "min_ht>=0");
  // Without ramp and land type only the heights change.
  hm_basic_rock(nullptr, -1, 1.0f, 3.0f, 255, 0.5f);
  // A step of 101 is coprime to the map's width, so the samples spread over rows and columns
  // instead of staying in a few columns.
  for (int i = 0; i < HMAP_CELLS; i += 101) {
    EXPECT_EQ(hm_ground[i].color, 0xFF808080u);
    EXPECT_EQ(hm_ground[i].bits, 1u);
  }
  float lo, hi;
  hm_height_range(&lo, &hi);
  EXPECT_GT(hi, lo);
}
