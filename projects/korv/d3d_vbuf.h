#pragma once
// The fixed pools of vertex and index buffers (a handle is a pointer to its slot and survives device resets),
// the draw calls every renderer goes through, the full-screen quad and the clears.
#include "d3d9.h"
#include "misc/qz_types.h"

constexpr int MAX_BUFFERS = 1000;
constexpr int BUF_STATIC = 1;  // managed and write-only; otherwise dynamic (default pool, re-created after a reset)

struct VertexBuffer {
  IDirect3DVertexBuffer9* vb;  // null while free, and for a reserved dynamic slot around a reset
  int size;                    // bytes
  int flags;
  bool inUse;                  // the slot belongs to an owner (with or without a buffer)
};

struct IndexBuffer {
  IDirect3DIndexBuffer9* ib;
  int size;  // bytes: 2 per index
  int flags;
  bool inUse;
};

extern VertexBuffer vb_pool[MAX_BUFFERS];
extern IndexBuffer ib_pool[MAX_BUFFERS];

VertexBuffer* create_vb(int bytes, int flags);
IndexBuffer* create_ib(int numIndices, int flags);
void release_vb(VertexBuffer* vb);
void release_ib(IndexBuffer* ib);
void* lock_vb(VertexBuffer* vb, int offset, int size);
u16* lock_ib(IndexBuffer* ib, int offset, int size);
void unlock_vb(VertexBuffer* vb);
void unlock_ib(IndexBuffer* ib);
void set_vb(int stream, VertexBuffer* vb, int offset, int stride);
void set_ib(IndexBuffer* ib);

void draw_indexed(int primType, int baseVertex, int minIndex, int numVertices, int startIndex, int primCount);
void draw_prim(int primType, int startVertex, int primCount);
void draw_fullscreen_quad();
void clear_all(u32 color);
void clear_color(u32 color);
void clear_depth();

void release_all_buffers();
void release_dynamic_buffers();
void recreate_dynamic_buffers();
IDirect3DVertexBuffer9* create_d3d_vb(int bytes, int flags);
IDirect3DIndexBuffer9* create_d3d_ib(int bytes, int flags);
