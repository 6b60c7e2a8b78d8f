// The device's debug-drawing backend: one dynamic buffer of a whole batch, drawn with "debug_vis.sh" in the
// scene pass that is current.
#include <cstring>

#include "korv/d3d_misc.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/debugVis.h"
#include "korv/log.h"

namespace {

// beginBatch sets the device state once, so drawBatch only has to refill the buffer and draw. The
// three pointers are null until debug_vis_init fills them, which it does before the object is
// registered.
class DeviceDebugVis : public DebugVisBackend {
 public:
  VertexBuffer* vb = nullptr;
  Shader* shader = nullptr;
  IDirect3DVertexDeclaration9* decl = nullptr;

  void beginBatch() override {
    set_vdecl(decl);
    set_vb(0, vb, 0, sizeof(DebugVertex));
    set_shader(shader);
    // Culling goes off so that triangles show from both sides; endBatch turns it on again,
    // whatever it was before.
    set_cull(false);
  }
  void drawBatch(DebugVisPrim prim, const DebugVertex* verts, int primCount) override {
    // Ten lines copy 20 vertices, ten triangles 30. The count must not exceed DEBUG_VIS_MAX_VERTS,
    // the capacity the buffer is created with.
    const int n = primCount * (prim == DEBUG_VIS_LINES ? 2 : 3);
    void* vbPtr = lock_vb(vb, 0, 0);  // a dynamic lock discards the previous batch
    ASSERT(vbPtr);
    std::memcpy(vbPtr, verts, size_t(n) * sizeof(DebugVertex));
    unlock_vb(vb);
    draw_prim(prim == DEBUG_VIS_LINES ? D3DPT_LINELIST : D3DPT_TRIANGLELIST, 0, primCount);
  }
  void endBatch() override { set_cull(true); }
};

DeviceDebugVis device_debug_vis;

}  // namespace

void debug_vis_init() {
  // The offsets must follow DebugVertex: three floats fill bytes 0 to 11, so the colour starts at
  // 12.
  static const VsdElement layout[] = {{0, 0, VT_FLOAT3, VU_POSITION, 0}, {12, 0, VT_COLOR, VU_COLOR, 0}, VSD_END_ELEMENT};
  device_debug_vis.decl = create_vdecl(layout);
  device_debug_vis.shader = create_shader("debug_vis.sh", nullptr);
  device_debug_vis.vb = create_vb(DEBUG_VIS_MAX_VERTS * int(sizeof(DebugVertex)), 0);
  if (!device_debug_vis.vb) fatal_error("can't create debugVis vertex buffer");
  debug_vis_set_backend(&device_debug_vis);
}

void debug_vis_close() {
  // Unregistered first, so that no batch can reach the buffer and shader while they are released.
  debug_vis_set_backend(nullptr);
  if (device_debug_vis.vb) release_vb(device_debug_vis.vb);
  if (device_debug_vis.shader) release_shader(device_debug_vis.shader);
  device_debug_vis.vb = nullptr;
  device_debug_vis.shader = nullptr;
  device_debug_vis.decl = nullptr;  // owned by the declaration cache
}
