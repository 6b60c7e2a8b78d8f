// Rigid instances: three packed rows of the instance matrix, its position and a colour.
#include "mesh_common.inc"

#ifdef VSH
MeshOut vsh(float3 pos : POSITION0, float3 nrm : NORMAL0, float4 vcol : COLOR0, float4 row0 : POSITION11,
            float4 row1 : POSITION12, float4 row2 : POSITION13, float3 at : POSITION10, float4 tint : COLOR10) {
  float3 r0 = unpack_row(row0), r1 = unpack_row(row1), r2 = unpack_row(row2);
  float3 world = pos.x * r0 + pos.y * r1 + pos.z * r2 + at;
  return mesh_out(world, nrm.x * r0 + nrm.y * r1 + nrm.z * r2, vcol, tint.rgb);
}
#endif
