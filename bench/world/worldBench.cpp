// World simulation timings: generation, erosion, the water step and its start-up pre-simulation, relaxation
// and land-depth queries. Fixed generator states, so every run measures the same worlds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/rnd.h"
#include "world/hmErosion.h"
#include "world/hmGen.h"
#include "world/hmNoise.h"
#include "world/hmWater.h"
#include "world/hmap.h"

namespace {

// Every optional step, none of them, and all but the buildings.
const u64 SEEDS[3] = {0x5EED0171u, 0x5EED0001u, 0x5EED0072u};

void BM_Generate(benchmark::State& state) {
  for (auto _ : state) {
    game_rnd.state = SEEDS[state.range(0)];
    hm_clear();
    hm_generate();
  }
}
BENCHMARK(BM_Generate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// 92,160 droplets on the two rock layers of a fixed world, restored before every run.
void BM_Erode(benchmark::State& state) {
  game_rnd.state = SEEDS[0];
  hm_clear();
  hm_noise_init();
  hm_basic_rock(nullptr, 1, 0.0f, 15.0f, 255, 0.5f);
  hm_basic_rock(nullptr, 1, 0.0f, 20.0f, 255, 0.5f);
  const std::vector<float> heights(hm_height, hm_height + HMAP_CELLS);
  const std::vector<GroundCell> ground(hm_ground, hm_ground + HMAP_CELLS);
  const Rnd start = game_rnd;
  const ErosionParams p(0.1f, 0.001f, 0.9f, 0.9f, 0.1f, 0.05f, 20.0f, 2.0f, float4(1.0f, 0.8f, 0.4f, 0.2f));
  ErosionStats stats{};
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(hm_height, heights.data(), sizeof hm_height);
    std::memcpy(hm_ground, ground.data(), sizeof hm_ground);
    game_rnd = start;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    stats = hm_erode(92160, &p);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["mean_path"] = double(stats.steps) / 92160.0;
  state.counters["ns_per_step"] = seconds * 1e9 / (double(stats.steps) * double(state.iterations()));
}
BENCHMARK(BM_Erode)->Unit(benchmark::kMillisecond);

// A generated world with water 1-5 deep and sixteen source discs, warmed up for 100 steps.
void wet_world() {
  game_rnd.state = SEEDS[1];
  hm_clear();
  hm_generate();
  Rnd r{77};
  hm_add_water_everywhere(1.0f);
  for (int i = 0; i < HMAP_CELLS; ++i) hm_water[i].depth += 4.0f * r.uniform();
  for (int k = 0; k < 16; ++k) hm_add_water_disc(float4(256.0f * r.uniform(), 0, 256.0f * r.uniform(), 1), 3.0f, 5.0f);
  for (int i = 0; i < 100; ++i) hm_simulate_water(0.05f);
}

void BM_WaterStep(benchmark::State& state) {
  wet_world();
  for (auto _ : state) hm_simulate_water(0.05f);
}
BENCHMARK(BM_WaterStep)->Unit(benchmark::kMicrosecond);

// The start-up cost of a world that gets water: 2,400 steps with 16 source discs fed every step.
void BM_PopulateWaterPresim(benchmark::State& state) {
  game_rnd.state = SEEDS[2];
  hm_clear();
  hm_generate();
  const std::vector<float> heights(hm_height, hm_height + HMAP_CELLS);
  for (auto _ : state) {
    state.PauseTiming();
    hm_clear();
    std::memcpy(hm_height, heights.data(), sizeof hm_height);
    hm_add_water_everywhere(2.0f);
    state.ResumeTiming();
    for (int step = 0; step < 2400; ++step) {
      for (int k = 0; k < 16; ++k) hm_add_water_disc(float4(16.0f * k, 0, 7.0f * k, 1), 3.0f, 0.25f);
      hm_simulate_water(0.05f);
    }
  }
}
BENCHMARK(BM_PopulateWaterPresim)->Unit(benchmark::kMillisecond);

// Argument 0: a settled map (every group skipped); 1: every cell still moving.
void BM_RelaxHeights(benchmark::State& state) {
  hm_clear();
  Rnd r{3};
  for (int i = 0; i < HMAP_CELLS; ++i) hm_target_height[i] = state.range(0) ? 1000.0f * r.uniformSigned() : 0.0f;
  for (auto _ : state) {
    hm_relax_heights(0.05f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RelaxHeights)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RelaxHeightsTo(benchmark::State& state) {
  hm_clear();
  Rnd r{4};
  for (int i = 0; i < HMAP_CELLS; ++i) hm_target_height[i] = 10.0f * r.uniformSigned();
  std::vector<float> out(HMAP_CELLS);
  for (auto _ : state) {
    hm_relax_heights_to(out.data(), 0.02f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RelaxHeightsTo)->Unit(benchmark::kMicrosecond);

// Argument: the footprint's half size in tenths.
void BM_LandDepth(benchmark::State& state) {
  game_rnd.state = SEEDS[0];
  hm_clear();
  hm_generate();
  const float hs = float(state.range(0)) / 10.0f;
  Rnd r{5};
  float4 points[256];
  for (float4& p : points) p = float4(256.0f * r.uniform(), 0.0f, 256.0f * r.uniform(), 1.0f);
  unsigned k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(hm_land_depth(points[k++ & 255], hs, true));
}
BENCHMARK(BM_LandDepth)->Arg(0)->Arg(5)->Arg(30);

}  // namespace
