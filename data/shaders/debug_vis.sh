// Debug geometry: world-space points through the frame's view-projection rows, in their vertex colour.
float4 view_proj[4] : register(c0);  // row i of the matrix in register i

struct VsOut {
  float4 pos : POSITION;
  float4 col : COLOR0;
};

VsOut vsh(float3 p : POSITION, float4 col : COLOR0) {
  VsOut o;
  o.pos = p.x * view_proj[0] + p.y * view_proj[1] + p.z * view_proj[2] + view_proj[3];
  o.col = col;
  return o;
}

float4 psh(float4 col : COLOR0) : COLOR0 { return col; }
