#pragma once
// Water on the terrain: a depth per cell moved by a staggered-grid flow (each cell owns the flow across its
// +x and +z edges), with foam where flows change fast or are cut.
#include "core/math.h"

// One step: hm_water_prev = hm_water, flows smoothed, cut and accelerated by the surface differences, foam,
// then water moved along the flows. Conserves water to rounding; depths stay >= 0. Each cell's depth takes
// its neighbours' inflows in the order a row-by-row sweep over the map would add them.
void hm_simulate_water(float dt);
// The step runs sixteen lanes at a time where the processor has AVX-512, eight where it has AVX, else four;
// all give the same result. Tests limit the lanes to check the narrower paths too.
void hm_water_limit_lanes(int lanes);

// The water surface's texture coordinates: two buffers of four lanes (s0, t0, s1, t1) per cell; sel names
// the one written by the last update. phase counts ticks 0..39 between the re-seeding of the two sets.
alignas(16) extern float4 hm_water_uv[2][256 * 256];
extern int hm_water_uv_sel;
extern int hm_water_uv_phase;
extern bool hm_dirty;  // set every tick: the next frame uploads the whole map

// Per tick, before the relaxation and the water step: advects the foam (and, in high quality, the texture
// coordinates) back along the flows; re-seeds a coordinate set every 20 ticks (three draws each).
void hm_update_water_surface(float dt);
