// Drawing the sphere shadows: one instanced tile quad per block of eight spheres of a tile, and at most three
// more instances (4, 2, 1 spheres) for the rest of its last block, each multiplied into the target.
#include <cstring>

#include "game/shadows.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/debugVis.h"
#include "game/settings.h"
#include "korv/log.h"
#include "world/hmap.h"

namespace {

constexpr int NUM_PASSES = 4;
constexpr int PASS_SPHERES[NUM_PASSES] = {8, 4, 2, 1};
// Holds 576 instances of eight spheres (132 bytes each), or 1118, 2112 and 3801 in the smaller
// passes.
constexpr int SHADOW_INST_VB_SIZE = 76032;

IDirect3DVertexDeclaration9* shadow_vd[NUM_PASSES];
Shader* shadow_sh[NUM_PASSES];
VertexBuffer* shadow_quad_vb;
IndexBuffer* shadow_quad_ib;
VertexBuffer* shadow_inst_vb;
// Non-null exactly while the instance buffer is locked; InstanceWriter uses it to tell whether a
// batch is open.
u8* vbptr;
int shadow_inst_count;

// Two 16-bit tile coordinates, then 16 bytes per sphere: 132, 68, 36 and 20 bytes. The vertex
// declarations and InstanceWriter::add rely on the same layout.
int pass_stride(int pass) { return 4 + 16 * PASS_SPHERES[pass]; }

// One pass's instances through the dynamic buffer, in batches as large as the buffer holds.
class InstanceWriter {
 public:
  explicit InstanceWriter(int pass) : stride(pass_stride(pass)), max(SHADOW_INST_VB_SIZE / stride) {}
  void add(int tx, int ty, const float4* spheres, int n) {
    // The buffer is locked at the first instance, so a pass without any neither locks nor draws.
    if (!vbptr) {
      lock();
    } else if (shadow_inst_count == max) {
      draw();
      lock();
    }
    u8* p = vbptr + shadow_inst_count * stride;
    const int16_t tile[2] = {int16_t(tx), int16_t(ty)};
    memcpy(p, tile, 4);
    memcpy(p + 4, spheres, size_t(n) * sizeof(float4));
    shadow_inst_count++;
  }
  // Must follow the last add of a pass: it draws the partly filled batch and unlocks the buffer. A
  // batch left open would be continued by the next pass with a different stride.
  void finish() {
    if (vbptr) draw();
  }

 private:
  void lock() {
    vbptr = static_cast<u8*>(lock_vb(shadow_inst_vb, 0, SHADOW_INST_VB_SIZE));
    ASSERT(vbptr);
    shadow_inst_count = 0;
  }
  void draw() {
    // The buffer has to be unlocked before the device draws from it.
    unlock_vb(shadow_inst_vb);
    vbptr = nullptr;
    set_instancing(shadow_inst_count);
    draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    shadow_inst_count = 0;
  }
  // Keep stride declared before max: members are initialised in this order, and max is computed
  // from stride.
  int stride, max;
};

}  // namespace

void shadows_init() {
  // Only the deferred scene of high quality draws sphere shadows.
  if (cfg_gfx_quality != 1) return;
  // Each entry is a run of null-terminated strings, a name and a value, and the literal's own
  // terminator adds the closing empty string. The order must match PASS_SPHERES.
  static const char* const DEFINES[NUM_PASSES] = {"NUMVEC\0 8\0", "NUMVEC\0 4\0", "NUMVEC\0 2\0", "NUMVEC\0 1\0"};
  for (int pass = 0; pass < NUM_PASSES; pass++) {
    // Room for the corner, the tile, up to eight spheres and the end marker.
    VsdElement list[3 + 8];
    int n = 0;
    // Stream 0 holds the quad corner, stream 1 the data of the instance.
    list[n++] = {0, 0, VT_SHORT2, VU_POSITION, 0};
    list[n++] = {0, 1, VT_SHORT2, VU_POSITION, 1};
    for (int k = 0; k < PASS_SPHERES[pass]; k++) list[n++] = {u16(4 + 16 * k), 1, VT_FLOAT4, VU_TEXCOORD, u8(k)};
    list[n] = VSD_END_ELEMENT;
    shadow_vd[pass] = create_vdecl(list);
  }
  shadow_quad_vb = create_vb(16, BUF_STATIC);
  shadow_quad_ib = create_ib(6, BUF_STATIC);
  shadow_inst_vb = create_vb(SHADOW_INST_VB_SIZE, 0);
  if (!shadow_quad_vb || !shadow_quad_ib || !shadow_inst_vb) fatal_error("Can't create shadows VB");
  void* vp = lock_vb(shadow_quad_vb, 0, 16);
  ASSERT(vp);
  const int16_t corners[8] = {0, 0, 0, 1, 1, 0, 1, 1};
  memcpy(vp, corners, sizeof corners);
  unlock_vb(shadow_quad_vb);
  u16* ip = lock_ib(shadow_quad_ib, 0, 12);
  ASSERT(ip);
  // Both triangles share the edge between corners 1 and 2 and wind the same way.
  const u16 indices[6] = {0, 1, 2, 2, 1, 3};
  memcpy(ip, indices, sizeof indices);
  unlock_ib(shadow_quad_ib);
  for (int pass = 0; pass < NUM_PASSES; pass++) shadow_sh[pass] = create_shader("dr_shadow.sh", DEFINES[pass]);
}

void shadows_render() {
  // White is the neutral value for multiplying, so tiles without shadows leave the target
  // unchanged.
  clear_color(0xFFFFFFFF);
  const float camera[4] = {view_center.getX(), view_center.getY(), view_center.getZ(), 1.0f};
  set_ps_consts(16, camera, 1);
  set_blend_multiply();
  // Scale and offset that undo tile_coord: column 8 becomes 8 * 0.125 - 1 = 0, the middle of the
  // screen.
  const float tiles[4] = {0.125f, 2.0f / 9.0f, -1.0f, -1.0f};
  set_vs_consts(15, tiles, 1);
  set_vb(0, shadow_quad_vb, 0, 4);
  set_ib(shadow_quad_ib);
  for (int pass = 0; pass < NUM_PASSES; pass++) {
    set_shader(shadow_sh[pass]);
    set_vdecl(shadow_vd[pass]);
    // The stride changes with the pass, so the instance stream is bound again each time.
    set_vb(1, shadow_inst_vb, 0, pass_stride(pass));
    InstanceWriter out(pass);
    for (int ty = 0; ty < SHADOW_TILES_Y; ty++)
      for (int tx = 0; tx < SHADOW_TILES_X; tx++) {
        const ShadowTile& tile = shadow_tiles[ty][tx];
        // An empty tile has last = -1, which must not index the blocks below.
        if (tile.last < 0) continue;
        const float4* last = shadow_blocks[tile.last].spheres;
        // The passes split the last block by the bits of fill. A tile with 21 spheres has full 2
        // and fill 5: two instances of eight, one of four, and one of a single sphere. A fill of 8
        // has none of the lower bits set, so it is drawn in pass 0 alone.
        if (pass == 0) {
          // The full blocks: all before the last, and the last when it is full too.
          const int full = tile.full + (tile.fill == SHADOW_BLOCK_SPHERES ? 1 : 0);
          int b = tile.first;
          for (int i = 0; i < full; i++, b = shadow_block_next[b]) out.add(tx, ty, shadow_blocks[b].spheres, 8);
        } else if (pass == 1 && (tile.fill & 4)) {
          out.add(tx, ty, last, 4);
        } else if (pass == 2 && (tile.fill & 2)) {
          // Skips the four spheres that pass 1 has drawn, if it drew them. With fill 7 the passes
          // take spheres 0 to 3, 4 to 5 and 6.
          out.add(tx, ty, last + (tile.fill & 4), 2);
        } else if (pass == 3 && (tile.fill & 1)) {
          out.add(tx, ty, last + (tile.fill & 6), 1);
        }
      }
    out.finish();
  }
  set_instancing(0);
  set_blend_off();
}

void shadows_draw_debug() {
  const float4 sun(sun_dir_blend.getX(), sun_dir_blend.getY(), sun_dir_blend.getZ(), 0.0f);
  for (const float4& s : shadow_spheres) {
    // The stored w is the radius, so the position gets a w of 1 of its own.
    const float4 centre(s.getX(), s.getY(), s.getZ(), 1.0f);
    const float r = s.getW();
    debug_vis_cross(centre, r, 0xff000000);
    // The factors 3 and 5 repeat those of add_shadow_sphere and must change with them.
    debug_vis_cross(centre - sun * (3.0f * r), 5.0f * r, 0xff00ff00);
  }
}
