// The water of the forward pass: the sky reflected by the surface normal, the water's own colour below,
// foam from the detail texture, drawn over the land with the alpha the caller blends by.
#include "land_common.inc"

struct VsOut {
  float4 pos : POSITION;
  float2 cell : TEXCOORD0;
  float3 toPoint : TEXCOORD1;
  float foam : TEXCOORD2;
};

#ifdef VSH
VsOut vsh(float2 xz : POSITION0, float h : POSITION1, float foam : TEXCOORD1) {
  VsOut o;
  float3 w = float3(xz.x, h, xz.y);
  o.pos = project(w);
  o.cell = w.xz;
  o.toPoint = w - camera.xyz;
  o.foam = foam;
  return o;
}
#endif

#ifdef PSH
sampler2D normal_map : register(s1);
sampler2D detail_map : register(s4);

float4 psh(float2 cell : TEXCOORD0, float3 toPoint : TEXCOORD1, float foam : TEXCOORD2) : COLOR0 {
  float3 n = decode_normal(tex2D(normal_map, cell * (1.0 / 256.0) + 1.0 / 2048.0));
  float3 v = normalize(toPoint);
  float3 r = reflect(v, n);
  float fresnel = 0.1 + 0.9 * pow(1.0 - saturate(-dot(v, n)), 4.0);
  float3 body = light_surface(float3(0.05, 0.16, 0.2), n, 1.0);
  float3 c = lerp(body, sky_color(r), fresnel);
  float f = saturate(foam) * tex2D(detail_map, cell * 0.25).r * 2.0;
  c = lerp(c, light_surface(float3(0.9, 0.92, 0.95), n, 1.0), saturate(f));
  return float4(apply_fog(c, toPoint), saturate(0.75 + 0.25 * f));
}
#endif
