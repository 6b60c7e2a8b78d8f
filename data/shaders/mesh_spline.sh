// One curved body segment. The instance holds the cubic c0 + c1 s + c2 s^2 + c3 s^3 (s = 0 at the tail end),
// the side vectors at s = 0 and s = 1, and the colours at s = 1 and s = 0. The mesh gives (across, up, s).
#include "mesh_common.inc"

#ifdef VSH
MeshOut vsh(float3 pos : POSITION0, float3 nrm : NORMAL0, float4 vcol : COLOR0, float3 c0 : POSITION10,
            float3 c1 : POSITION11, float3 c2 : POSITION12, float3 c3 : POSITION13, float4 sideA : NORMAL10,
            float4 sideB : NORMAL11, float4 colHead : COLOR10, float4 colTail : COLOR11) {
  float s = pos.z;
  float3 centre = c0 + s * (c1 + s * (c2 + s * c3));
  float3 tangent = c1 + s * (2.0 * c2 + 3.0 * s * c3);
  float3 side = normalize(lerp(unpack_vec(sideA), unpack_vec(sideB), s));
  float3 up = normalize(cross(side, tangent));
  float3 world = centre + side * pos.x + up * pos.y;
  float3 tint = lerp(colTail.rgb, colHead.rgb, s);
  return mesh_out(world, side * nrm.x + up * nrm.y, vcol, tint);
}
#endif
