// Vertical runs of the edges right of the pixels: counts up and down, kept in r and g between passes;
// FINAL writes them into b and a beside the row result.
// c17 = (0, 1/H, 0, d/H).
#include "mlaa_common.inc"

#ifdef PSH
sampler2D counts : register(s1);

float4 psh(float2 uv : TEXCOORD0, float4 steps : TEXCOORD1) : COLOR0 {
#ifdef FIRST
  float2 one = steps.xy;
  float e = sample_at(edges, uv).g;
  return float4(first_count(e, sample_at(edges, uv - one).g, sample_at(edges, uv - 2.0 * one).g),
                first_count(e, sample_at(edges, uv + one).g, sample_at(edges, uv + 2.0 * one).g), 0.0, 0.0);
#else
  float2 far = steps.zw;
  float2 own = sample_at(counts, uv).rg;
  float2 c = float2(next_count(own.x, sample_at(counts, uv - far).r), next_count(own.y, sample_at(counts, uv + far).g));
#ifdef FINAL
  return float4(0.0, 0.0, c.x, c.y);
#else
  return float4(c, 0.0, 0.0);
#endif
#endif
}
#endif
