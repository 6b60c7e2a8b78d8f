// The styled effect, second step: outlines darkened, a slight vignette, then the flash colour.
#include "screen_pass.inc"

#ifdef PSH
sampler2D styled : register(s0);
float4 pixel : register(c0);  // (1/W, 1/H, W, H)
float4 flash : register(c1);  // (r, g, b, strength)

float4 psh(float2 uv : TEXCOORD0) : COLOR0 {
  float4 c = sample_at(styled, uv);
  float2 d = uv - 0.5;
  float vignette = 1.0 - 0.35 * dot(d, d);
  float3 col = c.rgb * (1.0 - 0.5 * c.a) * vignette;
  return float4(lerp(col, flash.rgb, flash.a), 1.0);
}
#endif
