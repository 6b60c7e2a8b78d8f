// The scene picture onto the back buffer, with the flash colour over it.
#include "screen_pass.inc"

#ifdef PSH
sampler2D scene : register(s0);
float4 flash : register(c1);  // (r, g, b, strength)

float4 psh(float2 uv : TEXCOORD0) : COLOR0 {
  return float4(lerp(sample_at(scene, uv).rgb, flash.rgb, flash.a), 1.0);
}
#endif
