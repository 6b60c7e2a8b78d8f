// Edges: a step in brightness to the pixel below (r) or to the right (g). The screen's last row and column
// have no neighbour there and no edge.
#include "screen_pass.inc"

#ifdef PSH
sampler2D scene : register(s0);

float4 psh(float2 uv : TEXCOORD0, float4 steps : TEXCOORD1) : COLOR0 {
  float l = luma(sample_at(scene, uv).rgb);
  float below = luma(sample_at(scene, uv + float2(0.0, steps.y)).rgb);
  float right = luma(sample_at(scene, uv + float2(steps.x, 0.0)).rgb);
  float e_below = abs(l - below) > 0.1 && uv.y + steps.y < 1.0 ? 1.0 : 0.0;
  float e_right = abs(l - right) > 0.1 && uv.x + steps.x < 1.0 ? 1.0 : 0.0;
  return float4(e_below, e_right, 0.0, 0.0);
}
#endif
