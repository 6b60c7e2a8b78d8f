// The composition of the deferred scene: albedo times the light pass, the sun's highlight, then the haze of
// the distance as the forward pass has it.
#include "land_common.inc"
#include "deferred_pass.inc"
#include "gbuffer.inc"

#ifdef PSH
float4 camera : register(c16);    // the camera position
float4 exposure : register(c17);  // x: the scene's brightness scale
sampler2D albedo_map : register(s8);
sampler2D geometry_map : register(s9);
sampler2D light_map : register(s11);  // the light pass: half-scale light in rgb, highlight in a

float4 psh(float2 uv : TEXCOORD0, float3 ray : TEXCOORD1) : COLOR0 {
  float3 albedo = tex2D(albedo_map, uv).rgb;
  float depth = geometry_depth(tex2D(geometry_map, uv));
  float4 light = tex2D(light_map, uv);
  float3 sun_light = max(sky[11].rgb - sky[0].rgb, 0.0);
  float3 c = albedo * light.rgb * 2.0 + sun_light * light.a;
  return float4(apply_fog(c * exposure.x, ray * depth), 1.0);
}
#endif
