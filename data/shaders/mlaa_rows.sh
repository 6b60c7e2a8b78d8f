// Horizontal runs of the edges below the pixels: r counts edge pixels to the left, g to the right.
// c17 = (1/W, 0, d/W, 0).
#include "mlaa_common.inc"

#ifdef PSH
sampler2D counts : register(s1);

float4 psh(float2 uv : TEXCOORD0, float4 steps : TEXCOORD1) : COLOR0 {
#ifdef FIRST
  float2 one = steps.xy;
  float e = sample_at(edges, uv).r;
  return float4(first_count(e, sample_at(edges, uv - one).r, sample_at(edges, uv - 2.0 * one).r),
                first_count(e, sample_at(edges, uv + one).r, sample_at(edges, uv + 2.0 * one).r), 0.0, 0.0);
#else
  float2 far = steps.zw;
  float2 own = sample_at(counts, uv).rg;
  return float4(next_count(own.x, sample_at(counts, uv - far).r), next_count(own.y, sample_at(counts, uv + far).g),
                0.0, 0.0);
#endif
}
#endif
