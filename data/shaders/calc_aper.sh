// The land shadow: how open the sky is above each cell, from the highest horizon angle found along four
// directions. QUALITY 0, 1 and 2 march 8, 16 and 32 steps.
#include "map_pass.inc"

#ifdef PSH
#if QUALITY == 0
#define STEPS 8
#elif QUALITY == 1
#define STEPS 16
#else
#define STEPS 32
#endif

float4 psh(float2 uv : TEXCOORD0) : COLOR0 {
  float h0 = height_at(uv);
  float open = 0.0;
  const float2 dirs[4] = {float2(1, 0), float2(-1, 0), float2(0, 1), float2(0, -1)};
  for (int d = 0; d < 4; d++) {
    float best = 0.0;
    for (int i = 1; i <= STEPS; i++) {
      float dist = i * 1.5;
      float rise = height_at(uv + dirs[d] * texel.xy * dist) - h0;
      best = max(best, rise / dist);
    }
    open += 1.0 - saturate(best * 0.7);
  }
  return float4(open * 0.25, 0.0, 0.0, 1.0);
}
#endif
