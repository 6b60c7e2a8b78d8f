// Sphere shadows of one screen tile: NUMVEC spheres (x, y, z, radius) per instance. Each pixel's surface
// point is rebuilt from the geometry depth and the view ray; a sphere darkens it when the point's way to
// the sun passes through it. The shadow softens with distance and ends within the region the spheres were
// binned for (3 radii down-sun, 5 radii wide), and fades out with the sun below the horizon.
#include "gbuffer.inc"

#ifndef NUMVEC
#define NUMVEC 1
#endif

struct Spheres {
  float4 s0 : TEXCOORD0;
#if NUMVEC > 1
  float4 s1 : TEXCOORD1;
#endif
#if NUMVEC > 2
  float4 s2 : TEXCOORD2;
  float4 s3 : TEXCOORD3;
#endif
#if NUMVEC > 4
  float4 s4 : TEXCOORD4;
  float4 s5 : TEXCOORD5;
  float4 s6 : TEXCOORD6;
  float4 s7 : TEXCOORD7;
#endif
};

#ifdef VSH
float4 tile_map : register(c15);     // tile size and origin in clip space
float4 clip_to_tex : register(c16);  // clip space to texture coordinates
float4 ray_x : register(c17);        // the far-plane frame: right, up and forward rows
float4 ray_y : register(c18);
float4 ray_z : register(c19);

struct VsOut {
  float4 pos : POSITION;
  Spheres sp;
  float2 uv : TEXCOORD8;
  float3 ray : TEXCOORD9;
};

VsOut vsh(float2 corner : POSITION0, float2 tile : POSITION1, Spheres sp) {
  VsOut o;
  float2 clip = (tile + corner) * tile_map.xy + tile_map.zw;
  o.pos = float4(clip, 0.5, 1);
  o.sp = sp;
  o.uv = clip * clip_to_tex.xy + clip_to_tex.zw;
  o.ray = ray_z.xyz + clip.x * ray_x.xyz + clip.y * ray_y.xyz;
  return o;
}
#endif

#ifdef PSH
float4 sun : register(c0);      // towards the sun; w the cosine of the sun disc
float4 camera : register(c16);  // the camera position
sampler2D geometry : register(s9);

float sphere_light(float3 p, float4 s) {
  float3 v = s.xyz - p;
  float along = dot(v, sun.xyz);
  float miss = length(v - sun.xyz * along);
  float soft = s.w * (0.35 + 0.12 * max(along, 0.0) / s.w);
  float cover = saturate((s.w - miss) / soft + 0.5);
  float reach = saturate(along / (0.5 * s.w) + 1.0) * saturate((5.5 * s.w - along) / (1.5 * s.w));
  return 1.0 - 0.7 * cover * reach;
}

float4 psh(Spheres sp, float2 uv : TEXCOORD8, float3 ray : TEXCOORD9) : COLOR0 {
  float3 p = camera.xyz + ray * geometry_depth(tex2D(geometry, uv));
  float light = sphere_light(p, sp.s0);
#if NUMVEC > 1
  light *= sphere_light(p, sp.s1);
#endif
#if NUMVEC > 2
  light *= sphere_light(p, sp.s2) * sphere_light(p, sp.s3);
#endif
#if NUMVEC > 4
  light *= sphere_light(p, sp.s4) * sphere_light(p, sp.s5) * sphere_light(p, sp.s6) * sphere_light(p, sp.s7);
#endif
  float f = lerp(1.0, light, saturate(sun.y * 5.0));
  return float4(f, f, f, f);
}
#endif
