// The styled effect, first step: the picture softly posterised where it has detail, with the strength of its
// outlines kept in alpha for the second step. Smooth gradients (the sky, the sun's glow, haze) keep their
// tones: posterised, they would show as hard bands and rings.
#include "screen_pass.inc"

#ifdef PSH
sampler2D scene : register(s0);
float4 pixel : register(c0);  // (1/W, 1/H, W, H)

float luma_at(float2 uv) { return luma(sample_at(scene, uv).rgb); }

float4 psh(float2 uv : TEXCOORD0) : COLOR0 {
  float3 c = sample_at(scene, uv).rgb;
  float l = luma(c);
  float2 dx = float2(pixel.x, 0.0), dy = float2(0.0, pixel.y);
  float lx = luma_at(uv + dx) - luma_at(uv - dx);
  float ly = luma_at(uv + dy) - luma_at(uv - dy);
  // Detail: the largest step in brightness to the pixels two away. A smooth gradient changes by well under
  // 1% over two pixels; textured ground by several.
  float step2 = max(max(abs(luma_at(uv + 2.0 * dx) - l), abs(luma_at(uv - 2.0 * dx) - l)),
                    max(abs(luma_at(uv + 2.0 * dy) - l), abs(luma_at(uv - 2.0 * dy) - l)));
  float detail = smoothstep(0.015, 0.05, step2);
  float steps = 6.0;
  float q = floor(l * steps + 0.5) / steps;
  float3 poster = c * (lerp(l, q, 0.5 * detail) / max(l, 0.001));
  return float4(saturate(poster), saturate(sqrt(lx * lx + ly * ly) * 2.0));
}
#endif
