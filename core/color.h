#pragma once
// Colours: packed argb8 (0xAARRGGBB, bytes B, G, R, A in memory) and float4 (r, g, b, a) in [0, 1].
#include "core/math.h"
#include "misc/qz_types.h"

struct argb8 {
  u32 value = 0;

  argb8() = default;
  argb8(u32 v) : value(v) {}
  argb8(int r, int g, int b, int a) : value(u32(a & 255) << 24 | u32(r & 255) << 16 | u32(g & 255) << 8 | u32(b & 255)) {}
  // Channels saturated to [0, 1], scaled by 255, rounded to nearest (ties to even).
  explicit argb8(const float4& c) {
    __m128 bgra = _mm_shuffle_ps(saturate(c), saturate(c), _MM_SHUFFLE(3, 0, 1, 2));
    __m128i i = _mm_cvtps_epi32(_mm_mul_ps(bgra, _mm_set1_ps(255.0f)));
    i = _mm_packs_epi32(i, i);
    i = _mm_packus_epi16(i, i);
    value = u32(_mm_cvtsi128_si32(i));
  }
  operator u32() const { return value; }

  // (r, g, b, a), each byte times the single-precision value nearest 1/255.
  float4 toFloat4() const {
    __m128i i = _mm_setr_epi32(int(value >> 16 & 255), int(value >> 8 & 255), int(value & 255), int(value >> 24));
    return _mm_mul_ps(_mm_cvtepi32_ps(i), _mm_set1_ps(1.0f / 255.0f));
  }
  // Moves the colour towards target by t.
  void lerp(const float4& target, float t) {
    float4 c = toFloat4();
    *this = argb8(c + (target - c) * t);
  }
};

// A gradient of 257 precomputed colours; entry i lies at position i/256.
struct ColorRamp {
  float4 entries[257];

  ColorRamp(const float4& from, const float4& to) {
    for (int i = 0; i < 257; i++) entries[i] = from + (to - from) * (float(i) * (1.0f / 256.0f));
  }
  float4 sample(float t) const {
    float x = t * 256.0f;
    if (!(x > 0.0f)) return entries[0];  // NaN too: it must never index the table
    if (x >= 256.0f) return entries[256];
    int i = int(x);
    float f = x - float(i);
    return entries[i] + (entries[i + 1] - entries[i]) * f;
  }
};
