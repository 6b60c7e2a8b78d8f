#pragma once
// Debug drawing: coloured world-space lines and triangles batched between debug_vis_begin and
// debug_vis_end. This half keeps the batch (4,096 vertices of one primitive type) and decides when it is
// drawn; the drawing itself goes to the installed backend (the device's, or a test's capture). With no
// backend installed the batches are dropped.
#include "core/math.h"
#include "misc/qz_types.h"

struct DebugVertex {
  float x, y, z;
  u32 color;  // 0xAARRGGBB
};
static_assert(sizeof(DebugVertex) == 16, "the vertex layout of debug_vis.sh");

constexpr int DEBUG_VIS_MAX_VERTS = 4096;

enum DebugVisPrim { DEBUG_VIS_TRIANGLES, DEBUG_VIS_LINES };

class DebugVisBackend {
 public:
  virtual ~DebugVisBackend() = default;
  // The batch's device state (declaration, stream, shader, culling off).
  virtual void beginBatch() = 0;
  // primCount primitives of prim from verts (3 or 2 vertices each).
  virtual void drawBatch(DebugVisPrim prim, const DebugVertex* verts, int primCount) = 0;
  // Culling back on.
  virtual void endBatch() = 0;
};

// The backend that receives the batches; null drops them.
void debug_vis_set_backend(DebugVisBackend* backend);

// The device's backend: its declaration, the shader "debug_vis.sh" and a dynamic buffer of one batch (no
// buffer is fatal), installed until debug_vis_close releases them.
void debug_vis_init();
void debug_vis_close();

void debug_vis_begin();
void debug_vis_end();
void debug_vis_triangle(float4 a, float4 b, float4 c, u32 colorA, u32 colorB, u32 colorC);
void debug_vis_flat_triangle(float4 a, float4 b, float4 c, u32 color);
void debug_vis_line(float4 a, float4 b, u32 colorA, u32 colorB);
void debug_vis_flat_line(float4 a, float4 b, u32 color);
// The solid box from min(a, b) - margin to max(a, b) + margin: 12 triangles.
void debug_vis_box(float4 a, float4 b, u32 color, float margin);
void debug_vis_cube(float4 centre, float halfSize, u32 color);
// The 12 edges of the box from min(a, b) to max(a, b).
void debug_vis_wire_box(float4 a, float4 b, u32 color);
// Three lines through centre along x, y and z, each from centre - r to centre + r.
void debug_vis_cross(float4 centre, float r, u32 color);
