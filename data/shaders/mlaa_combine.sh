// The blend: each pixel beside an edge run takes part of the pixel across the edge. Along a run of n
// pixels the separating line is taken to run from half a pixel at each end of the run to the edge itself
// at its middle, so a pixel's weight is the area of that line's triangle over it.
#include "screen_pass.inc"

#ifdef PSH
sampler2D scene : register(s0);
sampler2D edges : register(s1);
sampler2D counts : register(s2);
float4 pixel : register(c0);  // (1/W, 1/H, 0, 0)

// Weight for a pixel with before and after edge pixels along its run.
float run_weight(float before, float after) {
  float n = before + after + 1.0;
  float i = min(before, after);  // distance from the nearer end
  float half_n = n * 0.5;
  // the line's height at the pixel's two sides, falling from 0.5 at the end to 0 at the middle
  float a = 0.5 * saturate(1.0 - i / half_n);
  float b = 0.5 * saturate(1.0 - (i + 1.0) / half_n);
  return n < 2.0 ? 0.0 : 0.5 * (a + b);
}

float4 psh(float2 uv : TEXCOORD0) : COLOR0 {
  float4 c = sample_at(scene, uv);
  float2 up = float2(0.0, pixel.y), left = float2(pixel.x, 0.0);
  // the edge below this pixel, and the one above it (the upper pixel's edge below), guarded at the border
  float4 own = sample_at(counts, uv) * 255.0;
  float3 total = c.rgb;
  float4 e = sample_at(edges, uv);
  if (e.r > 0.5) total += run_weight(own.r, own.g) * (sample_at(scene, uv + up).rgb - c.rgb);
  if (e.g > 0.5) total += run_weight(own.b, own.a) * (sample_at(scene, uv + left).rgb - c.rgb);
  if (uv.y - pixel.y > 0.0) {
    float4 ca = sample_at(counts, uv - up) * 255.0;
    if (sample_at(edges, uv - up).r > 0.5) total += run_weight(ca.r, ca.g) * (sample_at(scene, uv - up).rgb - c.rgb);
  }
  if (uv.x - pixel.x > 0.0) {
    float4 cl = sample_at(counts, uv - left) * 255.0;
    if (sample_at(edges, uv - left).g > 0.5) total += run_weight(cl.b, cl.a) * (sample_at(scene, uv - left).rgb - c.rgb);
  }
  return float4(total, c.a);
}
#endif
