// The distant land and water in a coarse lattice: flat-lit map colours fading into the haze. The map scale
// is a literal here, since the caller's c16 holds the screen mapping when this is drawn.
#include "land_common.inc"

struct VsOut {
  float4 pos : POSITION;
  float2 cell : TEXCOORD0;
  float3 toPoint : TEXCOORD1;
};

#ifdef VSH
VsOut vsh(float2 xz : POSITION0, float h : POSITION1) {
  VsOut o;
  float3 w = float3(xz.x, h, xz.y);
  o.pos = project(w);
  o.cell = w.xz;
  o.toPoint = w - camera.xyz;
  return o;
}
#endif

#ifdef PSH
sampler2D color_map : register(s2);

float4 psh(float2 cell : TEXCOORD0, float3 toPoint : TEXCOORD1) : COLOR0 {
  float3 col = tex2D(color_map, cell * (1.0 / 256.0) + 1.0 / 512.0).rgb;
  return float4(apply_fog(light_surface(col, float3(0.0, 1.0, 0.0), 1.0), toPoint), 1.0);
}
#endif
