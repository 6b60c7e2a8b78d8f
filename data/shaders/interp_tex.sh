// The blend of the previous and the current map: lerp(stage 0, stage 1, c0) at each texel.
float4 to_tex : register(c16);  // clip to texture coordinates, half a texel in

struct VsOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
};

VsOut vsh(float3 p : POSITION0) {
  VsOut o;
  o.pos = float4(p.xy, 0.0, 1.0);
  o.uv = p.xy * to_tex.xy + to_tex.zw;
  return o;
}

sampler2D prev_map : register(s0);
sampler2D cur_map : register(s1);
float4 t : register(c0);

float4 psh(float2 uv : TEXCOORD0) : COLOR0 {
  return lerp(tex2Dlod(prev_map, float4(uv, 0, 0)), tex2Dlod(cur_map, float4(uv, 0, 0)), t);
}
