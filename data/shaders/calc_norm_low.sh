// Surface normals from the height map: central differences over one cell.
#include "map_pass.inc"

#ifdef PSH
float4 psh(float2 uv : TEXCOORD0) : COLOR0 {
  float dx = height_at(uv + float2(texel.x, 0.0)) - height_at(uv - float2(texel.x, 0.0));
  float dz = height_at(uv + float2(0.0, texel.y)) - height_at(uv - float2(0.0, texel.y));
  return encode_normal(normalize(float3(-0.5 * dx, 1.0, -0.5 * dz)));
}
#endif
