// The water of the deferred pass into geometry targets 0 and 1: the water's colour with foam advected in
// two texture-coordinate sets, weighted by c12.x so a set is never seen when it is re-seeded.
#include "land_common.inc"
#include "gbuffer.inc"

struct VsOut {
  float4 pos : POSITION;
  float3 cell : TEXCOORD0;  // world cell coordinates, view depth in z
  float4 uv : TEXCOORD1;
  float foam : TEXCOORD2;
};

#ifdef VSH
VsOut vsh(float2 xz : POSITION0, float h : POSITION1, float4 uv : TEXCOORD0, float foam : TEXCOORD1) {
  VsOut o;
  float3 w = float3(xz.x, h, xz.y);
  o.pos = project(w);
  o.cell = float3(w.xz, depth_of(w));
  o.uv = uv;
  o.foam = foam;
  return o;
}
#endif

#ifdef PSH
sampler2D aper_map : register(s0);
sampler2D normal_map : register(s1);
sampler2D foam_map : register(s4);

GBuffer psh(float3 cell : TEXCOORD0, float4 uv : TEXCOORD1, float foam : TEXCOORD2) {
  float w = sky[11].x;  // this draw's c12 holds the foam weight
  float k = 0.25;       // foam tiles per cell
  float f = tex2D(foam_map, uv.zw * k).r * w + tex2D(foam_map, uv.xy * k).r * (1.0 - w);
  f = saturate(saturate(foam) * f * 2.0);
  float3 n = decode_normal(tex2D(normal_map, cell.xy * (1.0 / 256.0) + 1.0 / 2048.0));
  GBuffer o;
  o.albedo = float4(lerp(float3(0.05, 0.16, 0.2), float3(0.9, 0.92, 0.95), f),
                    tex2D(aper_map, cell.xy * (1.0 / 256.0) + 1.0 / 512.0).r);
  o.geom = encode_geometry(n, cell.z);
  return o;
}
#endif
