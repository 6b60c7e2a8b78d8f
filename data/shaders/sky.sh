// The sky on one quad far in front of the camera: each pixel shades the direction from the camera
// through the quad's world position.
#include "land_common.inc"

struct VsOut {
  float4 pos : POSITION;
  float3 dir : TEXCOORD0;
};

#ifdef VSH
VsOut vsh(float3 p : POSITION0) {
  VsOut o;
  o.pos = project(p);
  o.dir = p - camera.xyz;
  return o;
}
#endif

#ifdef PSH
float4 psh(float3 dir : TEXCOORD0) : COLOR0 { return float4(sky_color(normalize(dir)), 1.0); }
#endif
