// Advection of the water surface's foam and texture coordinates along the flows, once per tick.
#include <cmath>

#include "core/rnd.h"
#include "world/hmUpcalls.h"
#include "world/hmWater.h"
#include "world/hmap.h"

alignas(16) float4 hm_water_uv[2][HMAP_CELLS];
int hm_water_uv_sel;
int hm_water_uv_phase;
bool hm_dirty = true;  // nothing is on the graphics card before the first upload

namespace {

inline float lerp1(float a, float b, float t) { return a + (b - a) * t; }

// A back-trace of a few cells at most: a flow that is no number moves nothing rather than filling the
// surface with NaN that the advection would spread from tick to tick.
inline float trace_offset(float v) {
  if (!std::isfinite(v)) return 0.0f;
  return v < -64.0f ? -64.0f : (v > 64.0f ? 64.0f : v);
}

// Lanes (s, t) of one coordinate set measured from a seam 128 cells away from the camera cell.
void reseed(float4* uv, bool second) {
  const float angle = game_rnd.uniform() * 6.2831855f;
  const float a = game_rnd.uniform() * 256.0f;
  const float b = game_rnd.uniform() * 256.0f;
  const float c = std::cos(angle), s = std::sin(angle);
  const int ox = 128 - floor_int(view_center.getX() + 0.5f);
  const int oz = 128 - floor_int(view_center.getZ() + 0.5f);
  alignas(16) float lanes[4];
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      const float xx = float((ox + x) & 255), zz = float((oz + z) & 255);
      float4& cell = uv[hm_index(x, z)];
      _mm_store_ps(lanes, cell);
      lanes[second ? 2 : 0] = xx * c + zz * s + a;
      lanes[second ? 3 : 1] = -xx * s + zz * c + b;
      cell = _mm_load_ps(lanes);
    }
}

}  // namespace

void hm_update_water_surface(float dt) {
  const bool high = cfg_gfx_quality == 1;
  hm_water_uv_sel ^= 1;
  float4* uvOut = hm_water_uv[hm_water_uv_sel];
  const float4* uvIn = hm_water_uv[hm_water_uv_sel ^ 1];
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      const int i = hm_index(x, z);
      const float px = float(x) - trace_offset(dt * (hm_water[hm_index(x - 1, z)].flowX + hm_water[i].flowX) / 2.0f);
      const float pz = float(z) - trace_offset(dt * (hm_water[hm_index(x, z - 1)].flowZ + hm_water[i].flowZ) / 2.0f);
      const int x0 = floor_int(px), z0 = floor_int(pz);
      const float fx = px - float(x0), fz = pz - float(z0);
      const int i00 = hm_index(x0, z0), i10 = hm_index(x0 + 1, z0);
      const int i01 = hm_index(x0, z0 + 1), i11 = hm_index(x0 + 1, z0 + 1);
      if (high)
        uvOut[i] = lerp(lerp(uvIn[i00], uvIn[i10], fx), lerp(uvIn[i01], uvIn[i11], fx), fz);
      const float foam = lerp1(lerp1(hm_water_prev[i00].foam, hm_water_prev[i10].foam, fx),
                               lerp1(hm_water_prev[i01].foam, hm_water_prev[i11].foam, fx), fz);
      hm_water[i].foam = (hm_water[i].foam + foam) / 2.0f;
    }
  if (high) {
    hm_water_uv_phase += 1;
    if (hm_water_uv_phase == 20) {
      reseed(uvOut, false);
    } else if (hm_water_uv_phase >= 40) {
      hm_water_uv_phase = 0;
      reseed(uvOut, true);
    }
  }
  hm_dirty = true;
}
