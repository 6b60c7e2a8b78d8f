// Trails: textured strips and head glows in world space, added onto the scene.
float4 view_proj[4] : register(c0);  // row i of the matrix in register i
sampler2D effects : register(s0);

struct VsOut {
  float4 pos : POSITION;
  float4 col : COLOR0;
  float2 uv : TEXCOORD0;
};

VsOut vsh(float3 p : POSITION, float4 col : COLOR0, float2 uv : TEXCOORD0) {
  VsOut o;
  o.pos = p.x * view_proj[0] + p.y * view_proj[1] + p.z * view_proj[2] + view_proj[3];
  o.col = col;
  o.uv = uv;
  return o;
}

float4 psh(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
  float4 t = tex2D(effects, uv);
  return float4(t.rgb * col.rgb * col.a, t.a * col.a);
}
