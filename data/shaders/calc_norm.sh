// Surface normals from the height map: central differences over one cell, smoothed by the diagonals. Each
// difference spans two cells along its axis (a diagonal two along both), so each estimate of the slope is
// half of it; the axis and the diagonal estimates count half each.
#include "map_pass.inc"

#ifdef PSH
float4 psh(float2 uv : TEXCOORD0) : COLOR0 {
  float2 ex = float2(texel.x, 0.0), ez = float2(0.0, texel.y);
  float dx = height_at(uv + ex) - height_at(uv - ex);
  float dz = height_at(uv + ez) - height_at(uv - ez);
  float d1 = height_at(uv + ex + ez) - height_at(uv - ex - ez);
  float d2 = height_at(uv + ex - ez) - height_at(uv - ex + ez);
  float gx = 0.5 * (0.5 * dx) + 0.5 * (0.25 * (d1 + d2));
  float gz = 0.5 * (0.5 * dz) + 0.5 * (0.25 * (d1 - d2));
  return encode_normal(normalize(float3(-gx, 1.0, -gz)));
}
#endif
