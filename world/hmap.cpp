/*
 * Holds the terrain grid's arrays for heights, water, ground and material, and works on whole maps
 * or single spots of them. Current heights move towards the target heights step by step, either in
 * place or into a caller's buffer. The spot queries read the current heights, not the targets,
 * with the water depth added on request.
 */
#include "world/hmap.h"

#include <emmintrin.h>
#include <cmath>
#include <cstring>

#include "core/color.h"

// The loops below use aligned four-float loads and stores, so both height arrays need at least
// 16-byte alignment.
alignas(64) float hm_height[HMAP_CELLS];
alignas(16) float hm_target_height[HMAP_CELLS];
alignas(64) WaterCell hm_water[HMAP_CELLS];
alignas(64) WaterCell hm_water_prev[HMAP_CELLS];
alignas(64) float hm_water_depth[HMAP_CELLS];
alignas(16) GroundCell hm_ground[HMAP_CELLS];
alignas(16) MaterialColumn hm_material[HMAP_CELLS];

// The mark changes only from a weight of 0.5 on; a fainter blend tints the colour and keeps the
// old mark.
void GroundCell::blendOverlay(const float4& c, float w, int m) {
  argb8 o(overlayColor);
  o.lerp(c, w);
  overlayColor = o.value;
  if (w >= 0.5f) setMark(m);
}

void hm_clear() {
  std::memset(hm_height, 0, sizeof hm_height);
  std::memset(hm_target_height, 0, sizeof hm_target_height);
  std::memset(hm_material, 0, sizeof hm_material);
  std::memset(hm_water, 0, sizeof hm_water);
  for (GroundCell& g : hm_ground) g = GroundCell{0xFF808080u, 0, LAND_ROCK};
}

// Both bounds start at cell 0, so lo <= hi holds throughout and a new minimum need not be tested
// as a maximum.
void hm_height_range(float* minHt, float* maxHt) {
  float lo = hm_height[0], hi = hm_height[0];
  for (int i = 1; i < HMAP_CELLS; ++i) {
    float h = hm_height[i];
    if (h < lo)
      lo = h;
    else if (h > hi)
      hi = h;
  }
  *minHt = lo;
  *maxHt = hi;
}

// Centres the range on zero and returns its half-width: heights from 10 to 30 shift by -20 to
// -10..10, and the result is 10.
float hm_recenter() {
  float lo, hi;
  hm_height_range(&lo, &hi);
  const __m128 shift = _mm_set1_ps(-(lo + hi) * 0.5f);
  for (int i = 0; i < HMAP_CELLS; i += 4) _mm_store_ps(hm_height + i, _mm_add_ps(_mm_load_ps(hm_height + i), shift));
  return (hi - lo) * 0.5f;
}

namespace {

const __m128 SIGN_MASK = _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u)));

// One relaxation step of four cells: sign(d) * min(|d| * a + dt, |d|), landing exactly on the target when the
// step covers the whole difference.
inline __m128 relax4(__m128 h, __m128 target, __m128 d, __m128 a, __m128 dt) {
  __m128 ad = _mm_andnot_ps(SIGN_MASK, d);
  __m128 step = _mm_add_ps(_mm_mul_ps(ad, a), dt);
  __m128 reaches = _mm_cmpge_ps(step, ad);
  // The step is not negative, so OR-ing in the sign of d negates it when the target lies below.
  // With d = -10, a = 0.1 and dt = 0.5 the height falls by 1.5.
  __m128 moved = _mm_add_ps(h, _mm_or_ps(step, _mm_and_ps(d, SIGN_MASK)));
  return _mm_or_ps(_mm_and_ps(reaches, target), _mm_andnot_ps(reaches, moved));
}

}  // namespace

void hm_relax_heights(float dt) {
  const __m128 a = _mm_set1_ps(std::fmin(0.2f * dt, 1.0f));
  const __m128 vdt = _mm_set1_ps(dt);
  const __m128 settled = _mm_set1_ps(0.001f);
  for (int i = 0; i < HMAP_CELLS; i += 4) {
    __m128 h = _mm_load_ps(hm_height + i);
    __m128 t = _mm_load_ps(hm_target_height + i);
    __m128 d = _mm_sub_ps(t, h);
    // Four cells are skipped only when all of them are within 0.001 of their targets.
    if (_mm_movemask_ps(_mm_cmplt_ps(_mm_andnot_ps(SIGN_MASK, d), settled)) == 15) continue;
    _mm_store_ps(hm_height + i, relax4(h, t, d, a, vdt));
  }
}

// Takes one step of length t and leaves hm_height unchanged. Settled cells are not skipped, since
// every element of out must be written; out may be unaligned.
void hm_relax_heights_to(float* out, float t) {
  const __m128 a = _mm_set1_ps(std::fmin(0.2f * t, 1.0f));
  const __m128 vt = _mm_set1_ps(t);
  for (int i = 0; i < HMAP_CELLS; i += 4) {
    __m128 h = _mm_load_ps(hm_height + i);
    __m128 target = _mm_load_ps(hm_target_height + i);
    _mm_storeu_ps(out + i, relax4(h, target, _mm_sub_ps(target, h), a, vt));
  }
}

namespace {

inline float surface(int x, int z, bool withWater) {
  int i = hm_index(x, z);
  return withWater ? hm_height[i] + hm_water[i].depth : hm_height[i];
}

inline float lerp1(float a, float b, float t) { return a + (b - a) * t; }

// Bilinear surface inside cell (c, r) at fractions (fx, fz).
inline float bilinear(int c, int r, float fx, float fz, bool withWater) {
  float h00 = surface(c, r, withWater), h10 = surface(c + 1, r, withWater);
  float h01 = surface(c, r + 1, withWater), h11 = surface(c + 1, r + 1, withWater);
  return lerp1(lerp1(h00, h10, fx), lerp1(h01, h11, fx), fz);
}

}  // namespace

// Returns how far the highest surface point under the square of half-width hs lies above pos,
// negative when it lies below. The surface is linear along each grid direction within a cell, so
// the maximum can only be at the square's corners, where its edges cross grid lines, or at grid
// points inside.
float hm_land_depth(const float4& pos, float hs, bool withWater) {
  const float x0 = pos.getX() - hs, x1 = pos.getX() + hs;
  const float z0 = pos.getZ() - hs, z1 = pos.getZ() + hs;
  const int c0 = floor_int(x0), c1 = floor_int(x1);
  const int r0 = floor_int(z0), r1 = floor_int(z1);
  const float fx0 = x0 - float(c0), fx1 = x1 - float(c1);
  const float fz0 = z0 - float(r0), fz1 = z1 - float(r1);

  float top = -3.4028235e38f;
  auto consider = [&top](float v) {
    if (v > top) top = v;
  };
  consider(bilinear(c0, r0, fx0, fz0, withWater));
  consider(bilinear(c1, r0, fx1, fz0, withWater));
  consider(bilinear(c0, r1, fx0, fz1, withWater));
  consider(bilinear(c1, r1, fx1, fz1, withWater));
  // For x from 9.2 to 11.2, c0 is 9 and c1 is 11, so the edges cross columns 10 and 11.
  for (int j = c0 + 1; j <= c1; ++j) {
    consider(lerp1(surface(j, r0, withWater), surface(j, r0 + 1, withWater), fz0));
    consider(lerp1(surface(j, r1, withWater), surface(j, r1 + 1, withWater), fz1));
  }
  for (int k = r0 + 1; k <= r1; ++k) {
    consider(lerp1(surface(c0, k, withWater), surface(c0 + 1, k, withWater), fx0));
    consider(lerp1(surface(c1, k, withWater), surface(c1 + 1, k, withWater), fx1));
  }
  for (int k = r0 + 1; k <= r1; ++k)
    for (int j = c0 + 1; j <= c1; ++j) consider(surface(j, k, withWater));
  return top - pos.getY();
}

float4 hm_ground_normal(float x, float z) {
  const int ix = round_int(x), iz = round_int(z);
  // Central differences over two cells, hence the 2 in y: ground rising 1 per cell along x gives
  // (-2, 2, 0) before normalizing.
  float4 n(hm_height_at(ix - 1, iz) - hm_height_at(ix + 1, iz), 2.0f,
           hm_height_at(ix, iz - 1) - hm_height_at(ix, iz + 1), 0.0f);
  return normalize3(n);
}

void hm_add_water_everywhere(float amount) {
  for (WaterCell& w : hm_water) w.depth += amount;
}
