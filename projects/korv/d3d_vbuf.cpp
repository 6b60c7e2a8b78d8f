// Vertex and index buffer pools, draws, the full-screen quad and clears.
#include "korv/d3d_vbuf.h"

#include "korv/d3d_device.h"
#include "korv/log.h"

// Static storage starts zeroed, so every slot begins free with a null buffer. Slots never move,
// which keeps handles valid while the buffer behind them is replaced.
VertexBuffer vb_pool[MAX_BUFFERS];
IndexBuffer ib_pool[MAX_BUFFERS];

// Usage, pool and lock flags must all follow the same BUF_STATIC test: Direct3D 9 refuses dynamic
// usage in the managed pool, and a discard lock is only valid on a dynamic buffer.
static DWORD buffer_usage(int flags) { return (flags & BUF_STATIC) ? D3DUSAGE_WRITEONLY : D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC; }
static D3DPOOL buffer_pool(int flags) { return (flags & BUF_STATIC) ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT; }
// Discarding gives up the whole old contents of a dynamic buffer, even when only a part is locked,
// so the caller must rewrite everything it will draw.
static DWORD lock_flags(int flags) { return (flags & BUF_STATIC) ? D3DLOCK_NOSYSLOCK : D3DLOCK_NOSYSLOCK | D3DLOCK_DISCARD; }

IDirect3DVertexBuffer9* create_d3d_vb(int bytes, int flags) {
  IDirect3DVertexBuffer9* vb = nullptr;
  HRESULT hr = d3d->CreateVertexBuffer(UINT(bytes), buffer_usage(flags), 0, buffer_pool(flags), &vb, nullptr);
  if (FAILED(hr)) {
    log_line("error creating VB (code 0x%08X)", unsigned(hr));
    return nullptr;
  }
  return vb;
}

IDirect3DIndexBuffer9* create_d3d_ib(int bytes, int flags) {
  IDirect3DIndexBuffer9* ib = nullptr;
  HRESULT hr = d3d->CreateIndexBuffer(UINT(bytes), buffer_usage(flags), D3DFMT_INDEX16, buffer_pool(flags), &ib, nullptr);
  if (FAILED(hr)) {
    log_line("error creating IB (code 0x%08X)", unsigned(hr));
    return nullptr;
  }
  return ib;
}

// A slot is taken by its in-use flag, not by having a buffer: a reserved dynamic slot whose buffer is gone
// around a reset still belongs to its owner.
VertexBuffer* create_vb(int bytes, int flags) {
  ASSERT(d3d);
  VertexBuffer* slot = nullptr;
  for (VertexBuffer& b : vb_pool)
    if (!b.inUse) {
      slot = &b;
      break;
    }
  if (!slot) {
    log_line("reached MAX_BUFFERS for VB");
    return nullptr;
  }
  slot->size = bytes;
  slot->flags = flags;
  // Size and flags are stored first because recreate_dynamic_buffers rebuilds from them. The
  // in-use flag is set only after success, so a failed creation leaves the slot free for the next
  // caller.
  slot->vb = create_d3d_vb(bytes, flags);
  if (!slot->vb) return nullptr;
  slot->inUse = true;
  return slot;
}

IndexBuffer* create_ib(int numIndices, int flags) {
  ASSERT(d3d);
  IndexBuffer* slot = nullptr;
  for (IndexBuffer& b : ib_pool)
    if (!b.inUse) {
      slot = &b;
      break;
    }
  if (!slot) {
    log_line("reached MAX_BUFFERS for IB");
    return nullptr;
  }
  // Kept in bytes because create_d3d_ib takes bytes, both here and after a reset: 300 indices give
  // 600.
  slot->size = 2 * numIndices;
  slot->flags = flags;
  slot->ib = create_d3d_ib(slot->size, flags);
  if (!slot->ib) return nullptr;
  slot->inUse = true;
  return slot;
}

// Tests the in-use flag rather than the buffer, so a dynamic slot emptied for a reset can still be
// given back. The handle must not be used afterwards, since the next create_vb may hand out the
// same slot.
void release_vb(VertexBuffer* vb) {
  if (!vb || !vb->inUse) return;
  if (vb->vb) vb->vb->Release();
  vb->vb = nullptr;
  vb->inUse = false;
}

void release_ib(IndexBuffer* ib) {
  if (!ib || !ib->inUse) return;
  if (ib->ib) ib->ib->Release();
  ib->ib = nullptr;
  ib->inUse = false;
}

// Offset and size are in bytes, and 0 for both locks the whole buffer. Null means there is nothing
// to write to, which callers must expect after a failed re-creation.
void* lock_vb(VertexBuffer* vb, int offset, int size) {
  if (!vb || !vb->vb) return nullptr;
  void* p = nullptr;
  if (FAILED(vb->vb->Lock(UINT(offset), UINT(size), &p, lock_flags(vb->flags)))) return nullptr;
  return p;
}

u16* lock_ib(IndexBuffer* ib, int offset, int size) {
  if (!ib || !ib->ib) return nullptr;
  void* p = nullptr;
  if (FAILED(ib->ib->Lock(UINT(offset), UINT(size), &p, lock_flags(ib->flags)))) return nullptr;
  return static_cast<u16*>(p);
}

void unlock_vb(VertexBuffer* vb) {
  if (vb && vb->vb) vb->vb->Unlock();
}

void unlock_ib(IndexBuffer* ib) {
  if (ib && ib->ib) ib->ib->Unlock();
}

// A null handle (or a slot without a buffer) unbinds the stream rather than leave an old buffer bound.
void set_vb(int stream, VertexBuffer* vb, int offset, int stride) {
  d3d->SetStreamSource(UINT(stream), vb ? vb->vb : nullptr, UINT(offset), UINT(stride));
}

void set_ib(IndexBuffer* ib) { d3d->SetIndices(ib ? ib->ib : nullptr); }

void draw_indexed(int primType, int baseVertex, int minIndex, int numVertices, int startIndex, int primCount) {
  // The vertex range is relative to baseVertex, and primCount counts primitives, not indices: a
  // triangle list of 6 indices has a primCount of 2.
  HRESULT hr = d3d->DrawIndexedPrimitive(D3DPRIMITIVETYPE(primType), baseVertex, UINT(minIndex), UINT(numVertices),
                                         UINT(startIndex), UINT(primCount));
  if (FAILED(hr)) fatal_error("draw_indexed failed (code 0x%08X)", unsigned(hr));
}

void draw_prim(int primType, int startVertex, int primCount) {
  HRESULT hr = d3d->DrawPrimitive(D3DPRIMITIVETYPE(primType), UINT(startVertex), UINT(primCount));
  if (FAILED(hr)) fatal_error("draw_prim failed (code 0x%08X)", unsigned(hr));
}

void draw_fullscreen_quad() {
  static float quad[12];
  static bool built = false;
  if (!built) {
    const float v[12] = {-1, -1, 0, -1, 1, 0, 1, -1, 0, 1, 1, 0};
    for (int i = 0; i < 12; i++) quad[i] = v[i];
    built = true;
  }
  // The strip's 4 corners are 3 floats each, hence the stride of 12. SetFVF replaces the current
  // vertex declaration and DrawPrimitiveUP leaves stream 0 unbound, so later draws must set both
  // again.
  d3d->SetFVF(D3DFVF_XYZ);
  d3d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 12);
}

void clear_all(u32 color) {
  d3d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, color, 1.0f, 0);
}

void clear_color(u32 color) { d3d->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0); }

void clear_depth() { d3d->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0); }

void release_all_buffers() {
  for (VertexBuffer& b : vb_pool) release_vb(&b);
  for (IndexBuffer& b : ib_pool) release_ib(&b);
}

void release_dynamic_buffers() {
  // Bound buffers are still referenced by the device, so they are unbound from all 16 streams
  // before being released. Direct3D 9 refuses a reset while default-pool resources remain.
  d3d->SetIndices(nullptr);
  for (UINT s = 0; s < 16; s++) d3d->SetStreamSource(s, nullptr, 0, 0);
  for (VertexBuffer& b : vb_pool)
    if (b.inUse && !(b.flags & BUF_STATIC) && b.vb) {
      b.vb->Release();
      b.vb = nullptr;
    }
  for (IndexBuffer& b : ib_pool)
    if (b.inUse && !(b.flags & BUF_STATIC) && b.ib) {
      b.ib->Release();
      b.ib = nullptr;
    }
}

// Only the buffers come back, not their contents, so owners must fill them again. A failed
// creation leaves the slot reserved with a null buffer, and the next call tries it again.
void recreate_dynamic_buffers() {
  for (VertexBuffer& b : vb_pool)
    if (b.inUse && !(b.flags & BUF_STATIC) && !b.vb) b.vb = create_d3d_vb(b.size, b.flags);
  for (IndexBuffer& b : ib_pool)
    if (b.inUse && !(b.flags & BUF_STATIC) && !b.ib) b.ib = create_d3d_ib(b.size, b.flags);
}
