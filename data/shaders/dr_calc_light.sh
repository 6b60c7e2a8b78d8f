// The lighting of the deferred scene: for every pixel the geometry pass covered, the sky's ambient light and
// the sun through the land shadow and the sphere shadows, with a sun highlight. Stored at half scale in rgb
// (so a light up to twice white survives the 8-bit target) and the highlight in a.
#include "land_common.inc"
#include "deferred_pass.inc"
#include "gbuffer.inc"

#ifdef PSH
sampler2D albedo_map : register(s8);    // albedo, land shadow in a
sampler2D geometry_map : register(s9);  // normal xz, depth
sampler2D material_map : register(s10); // specular strength in r
sampler2D shadow_map : register(s11);   // sphere-shadow factor, white where nothing shades

float4 psh(float2 uv : TEXCOORD0, float3 ray : TEXCOORD1) : COLOR0 {
  float4 albedo = tex2D(albedo_map, uv);
  float3 n = geometry_normal(tex2D(geometry_map, uv));
  float shadow = albedo.a * tex2D(shadow_map, uv).r;
  float3 light = light_surface(float3(1.0, 1.0, 1.0), n, shadow);
  float3 h = normalize(sun.xyz - normalize(ray));
  float highlight = pow(saturate(dot(n, h)), 40.0) * tex2D(material_map, uv).r * shadow * saturate(sun.y * 4.0);
  return float4(saturate(light * 0.5), saturate(highlight));
}
#endif
