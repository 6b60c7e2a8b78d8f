// One iteration of the grid erosion on the graphics card, as the processor version does it: water flows
// downhill gathering speed, takes up sediment where it can carry more and drops it where it can carry
// less, and fills pits; rain from the noise texture tops up the water.
// State A (target 0): speed, sediment, water, height. B (target 1): eroded beyond deposits, deposited.
// P1 = c1: erosion factor, water kept per iteration, pit fill, minimum slope.
// P2 = c2: deposit rate, twice the gravity, rain, unused.
struct VsOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
  float2 noise_uv : TEXCOORD1;
};

#ifdef VSH
float4 to_map : register(c16);
float4 rot_x : register(c18);  // a random rotation and offset of the noise
float4 rot_y : register(c19);

VsOut vsh(float3 p : POSITION0) {
  VsOut o;
  o.pos = float4(p.xy, 0.0, 1.0);
  o.uv = p.xy * to_map.xy + to_map.zw;
  o.noise_uv = float2(dot(o.uv, rot_x.xy) + rot_x.z, dot(o.uv, rot_y.xy) + rot_y.z);
  return o;
}
#endif

#ifdef PSH
sampler2D state_map : register(s0);
sampler2D pair_map : register(s1);
sampler2D noise_map : register(s2);
float4 texel : register(c0);
float4 p1 : register(c1);
float4 p2 : register(c2);

struct Out {
  float4 state : COLOR0;
  float4 pair : COLOR1;
};

float4 state_at(float2 uv) { return tex2Dlod(state_map, float4(uv, 0.0, 0.0)); }

Out psh(float2 uv : TEXCOORD0, float2 noise_uv : TEXCOORD1) {
  float4 a = state_at(uv);
  float h = a.w;
  float hxp = state_at(uv + float2(texel.x, 0.0)).w, hxm = state_at(uv - float2(texel.x, 0.0)).w;
  float hzp = state_at(uv + float2(0.0, texel.y)).w, hzm = state_at(uv - float2(0.0, texel.y)).w;
  float2 g = float2(hxp > hxm ? hxp - h : h - hxm, hzp > hzm ? hzp - h : h - hzm);
  float len = length(g);
  float2 dir = len > 1.1920929e-7 ? g / len : float2(0.0, 0.0);

  float4 up = state_at(uv + dir * texel.xy);
  float climb = up.w - h;
  float3 s;  // speed, sediment, water
  if (climb < 0.0)
    s = float3(sqrt(a.x * a.x + 2.0), a.y, a.z);
  else
    s = float3(sqrt(up.x * up.x + max(climb, p1.w) * p2.y), up.y, up.z);
  s.z = s.z * p1.y + p2.z * tex2Dlod(noise_map, float4(noise_uv, 0.0, 0.0)).r * 0.01;

  float slope = h - state_at(uv - dir * texel.xy).w;
  float change;
  if (slope >= 0.0) {
    float free = s.y - max(slope, p1.w) * s.x * s.z;
    change = free < 0.0 ? max(p1.x * free, -slope) : p2.x * free;
  } else {
    change = p1.z * 0.05 - slope;
    if (s.y < change) {
      change = s.y;
      s.z = 0.0;
    }
    s.x = 0.0;
  }

  float4 pair = tex2Dlod(pair_map, float4(uv, 0.0, 0.0));
  float deposited = pair.y + change, eroded = pair.x;
  if (deposited < 0.0) {
    eroded -= deposited;
    deposited = 0.0;
  }
  Out o;
  o.state = float4(s.x, s.y - change, s.z, h + change);
  o.pair = float4(eroded, deposited, 0.0, 1.0);
  return o;
}
#endif
