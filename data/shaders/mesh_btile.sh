// Building tiles on a map cell. The tile is modelled on the unit cell; the variant mask turns or mirrors it
// (green: mirror z, red: mirror x, then blue: swap x and z), and every vertex stands on the land's bilinear
// height at its sample point, plus its own height; normals follow the slope of the cell.
#include "mesh_common.inc"

#ifdef VSH
float2 tile_turn(float2 q, float3 mask) {
  if (mask.y > 0.5) q.y = -q.y;
  if (mask.x > 0.5) q.x = -q.x;
  if (mask.z > 0.5) q = q.yx;
  return q;
}

MeshOut vsh(float3 pos : POSITION0, float2 spot : TEXCOORD0, float3 nrm : NORMAL0, float4 vcol : COLOR0,
            float4 cell : POSITION10, float4 h : POSITION11, float4 variant : POSITION12) {
  float2 xz = tile_turn(pos.xz - 0.5, variant.xyz) + 0.5;
  float2 uv = tile_turn(spot - 0.5, variant.xyz) + 0.5;
  float2 n2 = tile_turn(nrm.xz, variant.xyz);
  float height = lerp(lerp(h.x, h.y, uv.x), lerp(h.z, h.w, uv.x), uv.y);
  float slopeX = lerp(h.y - h.x, h.w - h.z, uv.y);
  float slopeZ = lerp(h.z - h.x, h.w - h.y, uv.x);
  float3 tx = normalize(float3(1, slopeX, 0)), tz = normalize(float3(0, slopeZ, 1));
  float3 surface = normalize(float3(-slopeX, 1, -slopeZ));
  float3 world = float3(cell.x + xz.x, height + pos.y, cell.y + xz.y);
  return mesh_out(world, n2.x * tx + nrm.y * surface + n2.y * tz, vcol, float3(1, 1, 1));
}
#endif
