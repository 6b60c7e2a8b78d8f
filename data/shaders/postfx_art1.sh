// The styled effect, first step: the picture softly posterised, with the strength of its outlines kept in
// alpha for the second step.
#include "screen_pass.inc"

#ifdef PSH
sampler2D scene : register(s0);
float4 pixel : register(c0);  // (1/W, 1/H, W, H)

float4 psh(float2 uv : TEXCOORD0) : COLOR0 {
  float3 c = sample_at(scene, uv).rgb;
  float l = luma(c);
  float lx = luma(sample_at(scene, uv + float2(pixel.x, 0.0)).rgb) - luma(sample_at(scene, uv - float2(pixel.x, 0.0)).rgb);
  float ly = luma(sample_at(scene, uv + float2(0.0, pixel.y)).rgb) - luma(sample_at(scene, uv - float2(0.0, pixel.y)).rgb);
  float steps = 6.0;
  float q = floor(l * steps + 0.5) / steps;
  float3 poster = c * (lerp(l, q, 0.5) / max(l, 0.001));
  return float4(saturate(poster), saturate(sqrt(lx * lx + ly * ly) * 2.0));
}
#endif
