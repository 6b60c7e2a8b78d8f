// Rigid instances with three morph weights (x, y, z of the extra value): each moves the vertices by their
// own offset, so one mesh opens its mouth, bobs and swells.
#include "mesh_common.inc"

#ifdef VSH
MeshOut vsh(float3 pos : POSITION0, float3 nrm : NORMAL0, float3 d0 : POSITION1, float3 d1 : POSITION2,
            float3 d2 : POSITION3, float4 vcol : COLOR0, float4 row0 : POSITION11, float4 row1 : POSITION12,
            float4 row2 : POSITION13, float3 at : POSITION10, float4 tint : COLOR10, float4 weights : POSITION15) {
  float3 p = pos + weights.x * d0 + weights.y * d1 + weights.z * d2;
  float3 r0 = unpack_row(row0), r1 = unpack_row(row1), r2 = unpack_row(row2);
  float3 world = p.x * r0 + p.y * r1 + p.z * r2 + at;
  return mesh_out(world, nrm.x * r0 + nrm.y * r1 + nrm.z * r2, vcol, tint.rgb);
}
#endif
