/*
 * Collects debug shapes in one static vertex array and hands it to the backend when it is full,
 * when the primitive type changes, or when the batch is closed. Boxes, cubes and crosses are
 * broken down into debug_vis_triangle and debug_vis_line, the two functions that write vertices.
 * Shapes may only be added between debug_vis_begin and debug_vis_end. The batch state is shared
 * without locking, so calls must not overlap across threads.
 */
#include "korv/debugVis.h"
#include "korv/log.h"

static DebugVisBackend* backend = nullptr;
static DebugVertex batch[DEBUG_VIS_MAX_VERTS];
static DebugVertex* vbPtr = nullptr;  // the batch while it is open, null otherwise
static DebugVisPrim batch_prim = DEBUG_VIS_TRIANGLES;
static int batch_count = 0;  // primitives written since the last draw

void debug_vis_set_backend(DebugVisBackend* b) { backend = b; }

static void flush() {
  ASSERT(vbPtr);
  if (batch_count == 0) return;
  if (backend) backend->drawBatch(batch_prim, batch, batch_count);
  batch_count = 0;
}

void debug_vis_begin() {
  ASSERT(!vbPtr);
  if (backend) backend->beginBatch();
  vbPtr = batch;
  batch_prim = DEBUG_VIS_TRIANGLES;
  batch_count = 0;
}

void debug_vis_end() {
  // Must come before the pointer is cleared, because flush asserts that the batch is open.
  flush();
  vbPtr = nullptr;
  if (backend) backend->endBatch();
}

static DebugVertex vertex(const float4& p, u32 color) { return DebugVertex{p.getX(), p.getY(), p.getZ(), color}; }

void debug_vis_triangle(float4 a, float4 b, float4 c, u32 colorA, u32 colorB, u32 colorC) {
  ASSERT(vbPtr);
  // 1,365 triangles fill 4,095 vertices; the next would need 4,098 and forces a draw. The flush
  // has to precede the type change, since it draws with the old type.
  if (3 * batch_count + 3 > DEBUG_VIS_MAX_VERTS || batch_prim != DEBUG_VIS_TRIANGLES) {
    flush();
    batch_prim = DEBUG_VIS_TRIANGLES;
  }
  DebugVertex* v = vbPtr + 3 * batch_count;
  v[0] = vertex(a, colorA);
  v[1] = vertex(b, colorB);
  v[2] = vertex(c, colorC);
  batch_count++;
}

void debug_vis_flat_triangle(float4 a, float4 b, float4 c, u32 color) { debug_vis_triangle(a, b, c, color, color, color); }

void debug_vis_line(float4 a, float4 b, u32 colorA, u32 colorB) {
  ASSERT(vbPtr);
  // 2,048 lines fill the array exactly, so the next one triggers the draw.
  if (2 * batch_count + 2 > DEBUG_VIS_MAX_VERTS || batch_prim != DEBUG_VIS_LINES) {
    flush();
    batch_prim = DEBUG_VIS_LINES;
  }
  DebugVertex* v = vbPtr + 2 * batch_count;
  v[0] = vertex(a, colorA);
  v[1] = vertex(b, colorB);
  batch_count++;
}

void debug_vis_flat_line(float4 a, float4 b, u32 color) { debug_vis_line(a, b, color, color); }

// Corner i of the box: bit 0 picks x, bit 1 y, bit 2 z from hi instead of lo.
static float4 corner(const float4& lo, const float4& hi, int i) {
  // Corner 5 is binary 101: x and z come from hi, y from lo.
  return float4((i & 1 ? hi : lo).getX(), (i & 2 ? hi : lo).getY(), (i & 4 ? hi : lo).getZ(), 1.0f);
}

void debug_vis_box(float4 a, float4 b, u32 color, float margin) {
  const float4 lo = vmin(a, b) - margin, hi = vmax(a, b) + margin;
  // Each face as the corner indices of a quad, two triangles each.
  static const int FACES[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const auto& f : FACES) {
    const float4 p0 = corner(lo, hi, f[0]), p1 = corner(lo, hi, f[1]);
    const float4 p2 = corner(lo, hi, f[2]), p3 = corner(lo, hi, f[3]);
    debug_vis_flat_triangle(p0, p1, p2, color);
    debug_vis_flat_triangle(p0, p2, p3, color);
  }
}

// Both corners are the centre, so the margin alone gives the box its size.
void debug_vis_cube(float4 centre, float halfSize, u32 color) { debug_vis_box(centre, centre, color, halfSize); }

void debug_vis_wire_box(float4 a, float4 b, u32 color) {
  // Testing for a clear bit visits each edge once, from its lower corner: 8 corners times 3 bits
  // is 24 pairs, of which 12 pass.
  const float4 lo = vmin(a, b), hi = vmax(a, b);
  // The edges join corners that differ in one bit.
  for (int i = 0; i < 8; i++)
    for (int bit = 1; bit < 8; bit <<= 1)
      if (!(i & bit)) debug_vis_flat_line(corner(lo, hi, i), corner(lo, hi, i | bit), color);
}

void debug_vis_cross(float4 centre, float r, u32 color) {
  debug_vis_flat_line(centre - float4(r, 0, 0, 0), centre + float4(r, 0, 0, 0), color);
  debug_vis_flat_line(centre - float4(0, r, 0, 0), centre + float4(0, r, 0, 0), color);
  debug_vis_flat_line(centre - float4(0, 0, r, 0), centre + float4(0, 0, r, 0), color);
}
