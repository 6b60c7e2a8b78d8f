// Colour uploads: one point per cell, placed on its texel by c16, writing the cell's colour as it is.
float4 place : register(c16);  // clip = cell * xy + zw

struct VsOut {
  float4 pos : POSITION;
  float4 col : COLOR0;
};

VsOut vsh(float2 cell : POSITION0, float4 col : COLOR0) {
  VsOut o;
  o.pos = float4(cell * place.xy + place.zw, 0.0, 1.0);
  o.col = col;
  return o;
}

float4 psh(float4 col : COLOR0) : COLOR0 { return col; }
