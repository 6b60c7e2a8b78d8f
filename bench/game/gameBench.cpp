// Object simulation timings on a generated, populated world: one pass of update_objects with a castle,
// five gatherers and a wyvern flight; the whole tick (water, relaxation, trails, objects); and the
// population of a world that gets water, with its 2,400-step pre-simulation. Fixed generator states.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/rnd.h"
#include "game/compiler/castle.h"
#include "game/compiler/gatherer.h"
#include "game/compiler/manaBall.h"
#include "game/compiler/player.h"
#include "game/compiler/population.h"
#include "game/compiler/wyvern.h"
#include "game/trailFx.h"
#include "harness.h"
#include "korv/timer.h"
#include "world/hmGen.h"
#include "world/hmUpcalls.h"
#include "world/hmWater.h"
#include "world/hmap.h"

void set_camera_pos(float4) {}
void add_building_tile(const GroundCell*, int, int) {}
int cfg_gfx_quality = 1;  // high quality: the water surface advects its texture coordinates too

namespace {

const u64 WORLD_SEED = 0x5EED0001u;

// The generator state (from WORLD_SEED's world) whose population rolls water.
u64 wet_population_seed() {
  for (u64 seed = 1;; seed++) {
    Rnd r{seed};
    for (int i = 0; i < 1024 * 7; i++) r.next();
    if (double(r.uniform()) < 0.3) return seed;
  }
}

void generated_world() {
  reset_game_state();
  game_rnd.state = WORLD_SEED;
  hm_clear();
  hm_generate();
}

// A populated world with the player beside a castle that has its five gatherers, three wyverns in flight and
// a few mana balls about.
void busy_world() {
  generated_world();
  populate_world();
  create_player();
  cur_player->setPos(float4(120, 0, 120, 1));
  cur_player->placeOnGround();
  CastleObject* c = new CastleObject(float4(128, 0, 128, 1), cur_player);
  for (int i = 0; i < 3; i++) new WyvernMonster(float4(100.0f + 20 * i, 40, 100, 1));
  for (int i = 0; i < 12; i++) new ManaBall(float4(110.0f + 3 * i, 20, 140, 1), float4(), 0.5f);
  while (c->gatherers.size() < CASTLE_MAX_GATHERERS) {
    hm_relax_heights(TICK);
    trails_update(TICK);
    update_objects(TICK);
  }
}

void BM_UpdateObjects(benchmark::State& state) {
  busy_world();
  for (auto _ : state) update_objects(TICK);
  state.counters["objects"] = double(GameObj::instances.size());
  reset_game_state();
}
BENCHMARK(BM_UpdateObjects)->Unit(benchmark::kMicrosecond);

// Arg 1 adds the water surface's advection of foam and texture coordinates (high graphics quality).
void BM_WholeTick(benchmark::State& state) {
  busy_world();
  const bool surface = state.range(0) != 0;
  for (auto _ : state) {
    if (surface) hm_update_water_surface(TICK);
    hm_relax_heights(TICK);
    hm_simulate_water(TICK);
    trails_update(TICK);
    update_objects(TICK);
  }
  reset_game_state();
}
BENCHMARK(BM_WholeTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PopulateWetWorld(benchmark::State& state) {
  generated_world();
  const std::vector<float> heights(hm_height, hm_height + HMAP_CELLS);
  const std::vector<WaterCell> water(hm_water, hm_water + HMAP_CELLS);
  const u64 seed = wet_population_seed();
  for (auto _ : state) {
    state.PauseTiming();
    kill_all_objects();
    std::memcpy(hm_height, heights.data(), sizeof hm_height);
    std::memcpy(hm_water, water.data(), sizeof hm_water);
    game_rnd.state = seed;
    state.ResumeTiming();
    populate_world();
  }
  reset_game_state();
}
BENCHMARK(BM_PopulateWetWorld)->Unit(benchmark::kMillisecond)->Iterations(3);

const bool timer_ready = (timer_init(), true);

}  // namespace
