// The composition of the deferred scene: albedo times the light pass, the sun's highlight, then the haze of
// the distance as the forward pass has it.
#include "land_common.inc"

struct VsOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
  float3 ray : TEXCOORD1;  // from the camera to the far plane through this pixel
};

#ifdef VSH
float4 clip_to_tex : register(c16);  // clip space to texture coordinates, half a texel in
float4 ray_x : register(c17);        // the far-plane frame: right, up and forward rows
float4 ray_y : register(c18);
float4 ray_z : register(c19);

VsOut vsh(float3 p : POSITION0) {
  VsOut o;
  o.pos = float4(p.xy, 0.0, 1.0);
  o.uv = p.xy * clip_to_tex.xy + clip_to_tex.zw;
  o.ray = ray_z.xyz + p.x * ray_x.xyz + p.y * ray_y.xyz;
  return o;
}
#endif

#ifdef PSH
float4 camera : register(c16);    // the camera position
float4 exposure : register(c17);  // x: the scene's brightness scale
sampler2D albedo_map : register(s8);
sampler2D geometry_map : register(s9);
sampler2D light_map : register(s11);  // the light pass: half-scale light in rgb, highlight in a

float4 psh(float2 uv : TEXCOORD0, float3 ray : TEXCOORD1) : COLOR0 {
  float3 albedo = tex2D(albedo_map, uv).rgb;
  float4 g = tex2D(geometry_map, uv);
  float depth = g.z + g.w / 255.0;
  float4 light = tex2D(light_map, uv);
  float3 sun_light = max(sky[11].rgb - sky[0].rgb, 0.0);
  float3 c = albedo * light.rgb * 2.0 + sun_light * light.a;
  return float4(apply_fog(c * exposure.x, ray * depth), 1.0);
}
#endif
