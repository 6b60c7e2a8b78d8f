// Height uploads: one point per cell, placed on its texel by c16, writing its value into the R32F map.
float4 place : register(c16);  // clip = cell * xy + zw

struct VsOut {
  float4 pos : POSITION;
  float value : TEXCOORD0;
};

VsOut vsh(float2 cell : POSITION0, float value : TEXCOORD0) {
  VsOut o;
  o.pos = float4(cell * place.xy + place.zw, 0.0, 1.0);
  o.value = value;
  return o;
}

float4 psh(float value : TEXCOORD0) : COLOR0 { return float4(value, 0.0, 0.0, 1.0); }
