// The blend: each pixel beside an edge run takes part of the pixel across the edge, by the shape of the run.
// At each end of a run the edge crossing it there shows which way the colour boundary turns: toward the
// first side of the run (the pixels above, or left), toward the second, or neither. The boundary is taken
// to leave the run's edge by half a pixel toward that side at each end and to reach the edge at the run's
// middle, so steps turning opposite ways (a staircase) become one straight line, and steps turning the
// same way a V. A pixel takes the area between that line and the edge over it.
#include "screen_pass.inc"

#ifdef PSH
sampler2D scene : register(s0);
sampler2D edges : register(s1);
sampler2D counts : register(s2);
float4 pixel : register(c0);  // (1/W, 1/H, 0, 0)

// The stages wrap: nothing beyond the screen's border is an edge.
float4 edge_at(float2 uv) {
  return uv.x > 0.0 && uv.x < 1.0 && uv.y > 0.0 && uv.y < 1.0 ? sample_at(edges, uv) : float4(0.0, 0.0, 0.0, 0.0);
}
float4 counts_at(float2 uv) { return floor(sample_at(counts, uv) * 255.0 + 0.5); }

// Which way the boundary turns at one end of a run: 1 toward the first side, -1 toward the second, 0 when
// an edge crosses on both sides or on none.
float turn(float first, float second) { return (first > 0.5 ? 1.0 : 0.0) - (second > 0.5 ? 1.0 : 0.0); }

// Area between the line and the edge over [a, b] of the half run of n pixels that starts at the end,
// where the line leaves the edge by 0.5.
float half_area(float a, float b, float n) { return 0.5 * ((b - a) - (b * b - a * a) / n); }

// Pixel i of a run of n pixels whose ends turn by s0 (at its start) and s1 (at its end): the area on its
// first side (x) and on its second side (y).
float2 run_cover(float i, float n, float s0, float s1) {
  float m = 0.5 * n;
  float a0 = s0 * half_area(min(i, m), min(i + 1.0, m), n);
  float a1 = s1 * half_area(n - max(i + 1.0, m), n - max(i, m), n);
  return float2(max(a0, 0.0) + max(a1, 0.0), max(-a0, 0.0) + max(-a1, 0.0));
}

// The horizontal run along the edge below the pixel at uv, with its counts before and after: the ends
// are crossed by edges to the right of the pixels left of and at the end of the run, above or below it.
float2 row_cover(float2 uv, float before, float after) {
  float2 start = uv - float2((before + 1.0) * pixel.x, 0.0), end = uv + float2(after * pixel.x, 0.0);
  float2 down = float2(0.0, pixel.y);
  float s0 = turn(edge_at(start).g, edge_at(start + down).g);
  float s1 = turn(edge_at(end).g, edge_at(end + down).g);
  return run_cover(before, before + after + 1.0, s0, s1);
}

// The vertical run along the edge right of the pixel at uv: its ends are crossed by edges below the pixels
// above and at the end of the run, left or right of it.
float2 column_cover(float2 uv, float before, float after) {
  float2 start = uv - float2(0.0, (before + 1.0) * pixel.y), end = uv + float2(0.0, after * pixel.y);
  float2 right = float2(pixel.x, 0.0);
  float s0 = turn(edge_at(start).r, edge_at(start + right).r);
  float s1 = turn(edge_at(end).r, edge_at(end + right).r);
  return run_cover(before, before + after + 1.0, s0, s1);
}

float4 psh(float2 uv : TEXCOORD0) : COLOR0 {
  float4 c = sample_at(scene, uv);
  float2 dx = float2(pixel.x, 0.0), dy = float2(0.0, pixel.y);
  float4 own = counts_at(uv);
  // the blend from the rows (edges below and above the pixel) and from the columns (right and left),
  // each with the length of its longest run
  float3 rows = 0.0, columns = 0.0;
  float rowWeight = 0.0, columnWeight = 0.0, rowRun = 0.0, columnRun = 0.0;
  if (edge_at(uv).r > 0.5) {
    float w = row_cover(uv, own.r, own.g).x;
    rows += w * (sample_at(scene, uv + dy).rgb - c.rgb);
    rowWeight += w;
    rowRun = max(rowRun, own.r + own.g + 1.0);
  }
  if (edge_at(uv - dy).r > 0.5) {
    float4 k = counts_at(uv - dy);
    float w = row_cover(uv - dy, k.r, k.g).y;
    rows += w * (sample_at(scene, uv - dy).rgb - c.rgb);
    rowWeight += w;
    rowRun = max(rowRun, k.r + k.g + 1.0);
  }
  if (edge_at(uv).g > 0.5) {
    float w = column_cover(uv, own.b, own.a).x;
    columns += w * (sample_at(scene, uv + dx).rgb - c.rgb);
    columnWeight += w;
    columnRun = max(columnRun, own.b + own.a + 1.0);
  }
  if (edge_at(uv - dx).g > 0.5) {
    float4 k = counts_at(uv - dx);
    float w = column_cover(uv - dx, k.b, k.a).y;
    columns += w * (sample_at(scene, uv - dx).rgb - c.rgb);
    columnWeight += w;
    columnRun = max(columnRun, k.b + k.a + 1.0);
  }
  // A pixel at the corner of a step lies beside a run of each direction, and both describe the same line;
  // the longer run describes it better, and runs of equal length alike.
  float3 blend = rows + columns;
  if (rowWeight > 0.0 && columnWeight > 0.0)
    blend = rowRun > columnRun ? rows : (columnRun > rowRun ? columns : 0.5 * (rows + columns));
  return float4(c.rgb + blend, c.a);
}
#endif
