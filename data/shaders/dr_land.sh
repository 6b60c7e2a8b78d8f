// The land of the deferred pass into the geometry targets: the grid, or with INST the patches near the
// camera (bilinear in their four corner heights, meeting the grid along straight cell edges).
#include "land_common.inc"
#include "gbuffer.inc"

struct VsOut {
  float4 pos : POSITION;
  float3 cell : TEXCOORD0;  // world cell coordinates, view depth in z
};

#ifdef VSH
VsOut land_out(float3 w) {
  VsOut o;
  o.pos = project(w);
  o.cell = float3(w.xz, depth_of(w));
  return o;
}

#ifdef INST
VsOut vsh(float2 uv : POSITION0, float2 cell : POSITION1, float4 hc : POSITION2) {
  return land_out(patch_point(uv, cell, hc));
}
#else
VsOut vsh(float2 xz : POSITION0, float h : POSITION1) { return land_out(float3(xz.x, h, xz.y)); }
#endif
#endif

#ifdef PSH
sampler2D aper_map : register(s0);
sampler2D normal_map : register(s1);
sampler2D color_map : register(s2);
sampler2D overlay_map : register(s3);
sampler2D detail_map : register(s4);

struct LandOut {
  float4 albedo : COLOR0;
  float4 geom : COLOR1;
  float4 material : COLOR2;
};

LandOut psh(float3 cell : TEXCOORD0) {
  float2 uv = cell.xy * (1.0 / 256.0) + 1.0 / 512.0;
  float3 n = decode_normal(tex2D(normal_map, cell.xy * (1.0 / 256.0) + 1.0 / 2048.0));
  float3 col = tex2D(color_map, uv).rgb;
  float4 over = tex2D(overlay_map, uv);
  col = lerp(col, over.rgb, over.a);
  float4 det = tex2D(detail_map, cell.xy * 0.125);
  LandOut o;
  o.albedo = float4(saturate(col * 2.0 * lerp(det.r, det.a, 0.35)), tex2D(aper_map, uv).r);
  o.geom = encode_geometry(n, cell.z);
  o.material = float4(0.1, 0.0, 0.0, 1.0);
  return o;
}
#endif
