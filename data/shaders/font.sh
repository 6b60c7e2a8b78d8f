// Screen-space text and rectangles. Positions are whole pixels from the bottom-left corner, texture
// coordinates whole texels of the font image; quads without a texture carry texel -1 and are drawn in
// their plain colour.
float4 pos_map : register(c16);  // clip = pixel * xy + zw
float4 tex_map : register(c17);  // uv = texel * xy
sampler2D font_image : register(s0);

struct VsOut {
  float4 pos : POSITION;
  float4 col : COLOR0;
  float2 uv : TEXCOORD0;
};

VsOut vsh(float2 p : POSITION, float4 col : COLOR0, float2 t : TEXCOORD0) {
  VsOut o;
  o.pos = float4(p * pos_map.xy + pos_map.zw, 0.0, 1.0);
  o.col = col;
  o.uv = t * tex_map.xy;
  return o;
}

float4 psh(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
  if (uv.x < 0.0) return col;
  return tex2D(font_image, uv) * col;
}
