// The land of the forward pass: the grid, or with INST the finely divided patches near the camera, each
// shaped bilinearly from its four corner heights so it meets the grid along straight cell edges.
#include "land_common.inc"

struct VsOut {
  float4 pos : POSITION;
  float2 cell : TEXCOORD0;    // world cell coordinates
  float3 toPoint : TEXCOORD1;  // from the camera
};

#ifdef VSH
float4 map_scale : register(c16);  // (1/256, 1/256, half a colour texel, half a normal texel)

VsOut land_out(float3 w) {
  VsOut o;
  o.pos = project(w);
  o.cell = w.xz;
  o.toPoint = w - camera.xyz;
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
sampler2D normal_map : register(s1);
sampler2D color_map : register(s2);
sampler2D overlay_map : register(s3);
sampler2D detail_map : register(s4);

float4 psh(float2 cell : TEXCOORD0, float3 toPoint : TEXCOORD1) : COLOR0 {
  float3 n = decode_normal(tex2D(normal_map, cell * (1.0 / 256.0) + 1.0 / 2048.0));
  float2 uv = cell * (1.0 / 256.0) + 1.0 / 512.0;
  float3 col = tex2D(color_map, uv).rgb;
  float4 over = tex2D(overlay_map, uv);
  col = lerp(col, over.rgb, over.a);
  float4 det = tex2D(detail_map, cell * 0.125);
  col *= 2.0 * lerp(det.r, det.a, 0.35);
  return float4(apply_fog(light_surface(col, n, 1.0), toPoint), 1.0);
}
#endif
