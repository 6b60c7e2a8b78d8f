// Drawing the trails: every live trail's triangles through one dynamic buffer, added onto the target.
#include "game/compiler/gameHooks.h"
#include "game/trailFx.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/dds.h"
#include "korv/log.h"
#include "world/hmap.h"

static Texture* trail_tex;
static Shader* trail_shader;
static IDirect3DVertexDeclaration9* trail_vdecl;
static VertexBuffer* trail_vb;
// Non-null while the buffer is locked, that is between lock_trails and draw_trails.
static TrailVertex* vbPtr;
// Triangles written since the last lock; three times this is the next free vertex.
static int trail_tris;

void trails_init() {
  trails_reset();
  trail_tex = load_texture("effects.dds", true);
  trail_shader = create_shader("effect.sh", nullptr);
  static const VsdElement vsd_trail[] = {
      {0, 0, VT_FLOAT3, VU_POSITION, 0}, {12, 0, VT_COLOR, VU_COLOR, 0}, {16, 0, VT_FLOAT2, VU_TEXCOORD, 0},
      VSD_END_ELEMENT};
  trail_vdecl = create_vdecl(vsd_trail);
  trail_vb = create_vb(TRAIL_VB_VERTICES * int(sizeof(TrailVertex)), 0);
  if (!trail_vb) fatal_error("can't create effects vertex buffer");
}

static void lock_trails() {
  vbPtr = static_cast<TrailVertex*>(lock_vb(trail_vb, 0, TRAIL_VB_VERTICES * int(sizeof(TrailVertex))));
  ASSERT(vbPtr);
}

static void draw_trails() {
  ASSERT(vbPtr);
  unlock_vb(trail_vb);
  vbPtr = nullptr;
  // With no live trails the buffer has still been locked and must be unlocked, but nothing is
  // drawn.
  if (trail_tris > 0) draw_prim(D3DPT_TRIANGLELIST, 0, trail_tris);
  trail_tris = 0;
}

void trails_render(float, float t) {
  ASSERT(!vbPtr);
  set_vdecl(trail_vdecl);
  set_vb(0, trail_vb, 0, int(sizeof(TrailVertex)));
  set_shader(trail_shader);
  set_texture(0, trail_tex);
  set_blend_add();
  // The strips can be seen from both sides, so neither side may be culled.
  set_cull(false);
  // Added light must not hide what is drawn behind it later.
  set_zwrite(false);
  lock_trails();
  trail_tris = 0;
  for (const Trail& tr : trail_pool) {
    const int n = tr.count;
    if (n <= 0) continue;
    // A trail is never split between batches. Full trails take 96 vertices, so 42 of them use 4032
    // and the next would need 4128, which draws the batch and starts another.
    if (3 * trail_tris + 6 * n > TRAIL_VB_VERTICES && trail_tris > 0) {
      draw_trails();
      lock_trails();
    }
    trail_tris += trail_vertices(tr, t, camera_matrix.r0, camera_matrix.r1, view_center, vbPtr + 3 * trail_tris);
  }
  draw_trails();
  // Puts blending, culling and depth writes back for whatever is drawn next.
  set_blend_off();
  set_cull(true);
  set_zwrite(true);
}
