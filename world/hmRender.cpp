/*
 * Keeps the device copies of the map and builds the geometry around the camera for each frame.
 * hm_render_init creates the resources and marks the map dirty. hm_render_prepare then uploads a
 * dirty map, blends the previous and current derived maps, relaxes the heights and fills the
 * vertex and index buffers. The draw functions only bind what it left behind and use its quad and
 * patch counts, so it has to run before them in a frame with the same view_center. Grid positions
 * run on past the map's edge, while data lookups go through hm_index.
 */
#include "world/hmRender.h"

#include <cmath>
#include <cstring>

#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/dds.h"
#include "korv/log.h"
#include "world/hmUpcalls.h"
#include "world/sky.h"

IDirect3DVertexDeclaration9 *hm_vd_land, *hm_vd_patch, *hm_vd_color, *hm_vd_float, *hm_vd_water;
Shader *hm_sh_land, *hm_sh_land_inst, *hm_sh_water, *hm_sh_load_color, *hm_sh_load_float, *hm_sh_calc_norm,
    *hm_sh_calc_aper[3], *hm_sh_interp, *hm_sh_horizon;
// The prev and cur textures form pairs that computed_upload swaps; the plain normal and aperture
// textures receive the blend of a pair and are the ones the land is drawn with.
Texture *hm_tex_height, *hm_tex_normal, *hm_tex_normal_prev, *hm_tex_normal_cur, *hm_tex_aper, *hm_tex_aper_prev,
    *hm_tex_aper_cur, *hm_tex_color, *hm_tex_overlay, *hm_tex_detail, *hm_tex_foam;
VertexBuffer *hm_vb_points, *hm_vb_land, *hm_vb_horizon, *hm_vb_patch_inst, *hm_vb_water, *hm_vb_patch;
IndexBuffer *hm_ib_patch, *hm_ib_land, *hm_ib_horizon, *hm_ib_water;

// Set while the buffers are filled and read by the draws; a count of 0 skips the land, patch or
// water draw.
int hm_land_quads, hm_patch_count, hm_water_quads, hm_horizon_quads;
// The heights and water depths as drawn this frame, between two simulation states. The geometry
// builders read these and not hm_height.
alignas(16) float hm_render_height[HMAP_CELLS];
alignas(16) float hm_frame_water_depth[HMAP_CELLS];

namespace {

// After init or an invalidation the previous member of each map pair holds nothing of this world, so the
// first upload computes both members.
bool hm_pairs_stale = true;

const VsdElement vsd_land[] = {{0, 0, VT_SHORT2, VU_POSITION, 0}, {4, 0, VT_FLOAT1, VU_POSITION, 1}, VSD_END_ELEMENT};
// Stream 0 is the shared unit patch. Stream 1 advances per instance and holds the cell and its
// four corner heights: 4 + 16 = 20 bytes, the stride hm_render_land binds.
const VsdElement vsd_patch[] = {{0, 0, VT_FLOAT2, VU_POSITION, 0},
                                {0, 1, VT_SHORT2, VU_POSITION, 1},
                                {4, 1, VT_FLOAT4, VU_POSITION, 2},
                                VSD_END_ELEMENT};
const VsdElement vsd_color_point[] = {{0, 0, VT_SHORT2, VU_POSITION, 0}, {4, 0, VT_COLOR, VU_COLOR, 0}, VSD_END_ELEMENT};
const VsdElement vsd_float_point[] = {
    {0, 0, VT_SHORT2, VU_POSITION, 0}, {4, 0, VT_FLOAT1, VU_TEXCOORD, 0}, VSD_END_ELEMENT};
// 4 + 4 + 16 + 4 = 28 bytes per vertex. The low layout drops the four texture coordinates and
// comes to 12; buffer size and stride depend on the same choice.
const VsdElement vsd_water_high[] = {{0, 0, VT_SHORT2, VU_POSITION, 0},
                                     {4, 0, VT_FLOAT1, VU_POSITION, 1},
                                     {8, 0, VT_FLOAT4, VU_TEXCOORD, 0},
                                     {24, 0, VT_FLOAT1, VU_TEXCOORD, 1},
                                     VSD_END_ELEMENT};
const VsdElement vsd_water_low[] = {
    {0, 0, VT_SHORT2, VU_POSITION, 0}, {4, 0, VT_FLOAT1, VU_POSITION, 1}, {8, 0, VT_FLOAT1, VU_TEXCOORD, 1}, VSD_END_ELEMENT};

bool high_quality() { return cfg_gfx_quality == 1; }

// Clearing the pointer is what lets hm_render_close run again, as it does at the start of each
// hm_render_init.
void release_tex(Texture*& t) {
  release_texture(t);
  t = nullptr;
}
void release_sh(Shader*& s) {
  release_shader(s);
  s = nullptr;
}
void release_v(VertexBuffer*& b) {
  release_vb(b);
  b = nullptr;
}
void release_i(IndexBuffer*& b) {
  release_ib(b);
  b = nullptr;
}

// A missing buffer is fatal here, so callers use the result without a check.
VertexBuffer* make_vb(int bytes, int flags, const char* error) {
  VertexBuffer* vb = create_vb(bytes, flags);
  if (!vb) fatal_error("%s", error);
  return vb;
}
IndexBuffer* make_ib(int indices, int flags, const char* error) {
  IndexBuffer* ib = create_ib(indices, flags);
  if (!ib) fatal_error("%s", error);
  return ib;
}

// The upload and blend passes write map texels as they are: nothing of the scene's state may touch them.
void set_map_pass_state() {
  set_blend_off();
  set_stencil_test(0, 0, D3DCMP_ALWAYS);
  set_ztest(false);
  set_zwrite(false);
  // 15 is the mask of all four colour channels.
  set_color_write(15);
  set_cull(false);
}

void wrap_stages(int first, int last) {
  for (int s = first; s <= last; s++) set_tex_address(s, TA_WRAP, TA_WRAP, TA_WRAP);
}

// One point per cell of the rectangle, row by row, in batches of HM_UPLOAD_BATCH points.
template <class Point, class Value>
void upload_points(int x0, int z0, int nx, int nz, Value value) {
  // The target, shader and layout must already be set by begin_point_upload, as this only fills
  // and draws the points.
  Point* vp = static_cast<Point*>(lock_vb(hm_vb_points, 0, 0));
  ASSERT(vp);
  int n = 0;
  for (int z = z0; z < z0 + nz; z++)
    for (int x = x0; x < x0 + nx; x++) {
      vp[n].x = int16_t(x);
      vp[n].z = int16_t(z);
      value(&vp[n], hm_index(x, z));
      // The buffer holds a single batch, so a full one is drawn before the next point is written,
      // and the buffer is locked again from its start.
      if (++n == HM_UPLOAD_BATCH) {
        unlock_vb(hm_vb_points);
        draw_prim(D3DPT_POINTLIST, 0, n);
        vp = static_cast<Point*>(lock_vb(hm_vb_points, 0, 0));
        ASSERT(vp);
        n = 0;
      }
    }
  unlock_vb(hm_vb_points);
  // Draws the remainder. When the point count is an exact multiple of the batch size, n is 0 and
  // nothing is left to draw.
  if (n > 0) draw_prim(D3DPT_POINTLIST, 0, n);
}

void begin_point_upload(Texture* target, Shader* shader, IDirect3DVertexDeclaration9* decl) {
  set_render_target(target, 0, false);
  set_map_pass_state();
  set_shader(shader);
  set_vdecl(decl);
  // Both point types are 8 bytes, a packed cell and one 4-byte value, so they share the buffer and
  // the stride.
  set_vb(0, hm_vb_points, 0, 8);
  // Scale and offset from cells to clip space, with z running downwards: cell 0 maps to -1 across
  // and 1 up, cell 128 to the middle.
  const float c16[4] = {1.0f / 128, -1.0f / 128, -1.0f, 1.0f};
  set_vs_consts(16, c16, 1);
}

// Computes one member of a pair over the rectangle: the older texture becomes the current one.
void computed_upload(Texture** prev, Texture** cur, Shader* shader, int x0, int z0, int nx, int nz) {
  // Only the rectangle is drawn, so the rest of the target keeps what that texture held before the
  // swap; a full-map rectangle renews all of it.
  Texture* target = *prev;
  *prev = *cur;
  *cur = target;
  set_render_target(target, 0, false);
  set_map_pass_state();
  set_shader(shader);
  // The maps are computed from the height texture, so hm_upload_heights has to come first.
  set_texture(0, hm_tex_height);
  wrap_stages(0, 0);
  const float c17[4] = {0.5f, -0.5f, 0.501953125f, 0.501953125f};
  set_vs_consts(17, c17, 1);
  const float c0[4] = {1.0f / 256, 1.0f / 256, 0, 0};
  set_ps_consts(0, c0, 1);
  float4 c16 = hm_rect_quad_consts(x0, z0, nx, nz);
  set_vs_consts(16, reinterpret_cast<const float*>(&c16), 1);
  draw_fullscreen_quad();
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

// --- device-free pieces -------------------------------------------------------------------------------------

int hm_camera_cell(float v) { return int(std::floor(v + 0.5f)); }

void hm_check_rect(int x0, int z0, int nx, int nz) {
  ASSERT(nx>0 && nz>0);
  ASSERT(x0>=0 && z0>=0 && x0+nx<=HMAP_SIZE && z0+nz<=HMAP_SIZE);
}

// Scale and centre of the rectangle on a quad from -1 to 1, the vertical sign flipped because clip
// space points up. The whole map gives scale 1 and centre 0; x0 0 with nx 64 gives scale 0.25 and
// centre -0.75.
float4 hm_rect_quad_consts(int x0, int z0, int nx, int nz) {
  return float4(nx / 256.0f, nz / 256.0f, (2 * x0 - 256 + nx) / 256.0f, -(2 * z0 - 256 + nz) / 256.0f);
}

// Keeps the setting within the three shaders of hm_sh_calc_aper: -1 becomes 0 and 5 becomes 2.
int hm_land_shadow_level(int level) { return level < 0 ? 0 : (level > 2 ? 2 : level); }

// One cell split into 4 x 4 quads: 25 vertices in the unit square and 16 * 6 = 96 indices, which
// the caller's arrays must hold.
void hm_build_patch(HmPatchVertex* verts, u16* indices) {
  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 5; c++) verts[5 * r + c] = {c * 0.25f, r * 0.25f};
  int n = 0;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      u16 a = u16(5 * r + c);
      // The first quad is 0, 5, 1 and 1, 5, 6. put_quad cuts its quads along the same diagonal and
      // with the same winding.
      const u16 tri[6] = {a, u16(a + 5), u16(a + 1), u16(a + 1), u16(a + 5), u16(a + 6)};
      for (u16 i : tri) indices[n++] = i;
    }
}

namespace {
// Quad number quad starts at index 6 * quad, and stride is the vertex count of a row. With b 0 and
// stride 256 it writes 0, 256, 1, 1, 256, 257. A 256 x 256 grid ends at vertex 65535, the last
// that a 16-bit index can name.
void put_quad(u16* out, int quad, int b, int stride) {
  u16* q = out + 6 * quad;
  q[0] = u16(b);
  q[1] = u16(b + stride);
  q[2] = u16(b + 1);
  q[3] = u16(b + 1);
  q[4] = u16(b + stride);
  q[5] = u16(b + stride + 1);
}
// Both bounds are inclusive, as in the loops of hm_build_patches. The two must agree, or cells
// would be drawn twice or not at all.
bool in_patch_square(int m, int k) {
  return m >= HM_PATCH_FIRST && m <= HM_PATCH_LAST && k >= HM_PATCH_FIRST && k <= HM_PATCH_LAST;
}
}  // namespace

int hm_build_horizon_indices(u16* out) {
  int quads = 0;
  for (int r = 0; r < 191; r++)
    for (int c = 0; c < 191; c++) {
      // p and q are twice the distance, in grid steps, from vertex 96 to the quad's centre. 3844
      // is 62 squared, so quads nearer than 31 steps, or 124 cells, are left out for the land grid
      // to cover.
      int p = 2 * r - 191, q = 2 * c - 191;
      if (p * p + q * q >= 3844) put_quad(out, quads++, HM_HORIZON_SIZE * r + c, HM_HORIZON_SIZE);
    }
  return quads;
}

// Writes one instance per cell of the square around the camera and returns how many. Building
// cells go to add_building_tile instead, so the result can be smaller than the square, even 0.
int hm_build_patches(HmPatchInstance* out, int cx, int cz) {
  int X0 = cx - 128, Z0 = cz - 128, n = 0;
  for (int i = HM_PATCH_FIRST; i <= HM_PATCH_LAST; i++)
    for (int j = HM_PATCH_FIRST; j <= HM_PATCH_LAST; j++) {
      int x = X0 + j, z = Z0 + i;
      const GroundCell* cell = &hm_ground[hm_index(x, z)];
      if (cell->landType() == LAND_BUILDING) {
        add_building_tile(cell, x, z);
        continue;
      }
      // The corner heights run along x first, then z, in the order of the unit patch's corners.
      out[n++] = {int16_t(x), int16_t(z), hm_render_height[hm_index(x, z)], hm_render_height[hm_index(x + 1, z)],
                  hm_render_height[hm_index(x, z + 1)], hm_render_height[hm_index(x + 1, z + 1)]};
    }
  return n;
}

// Positions are not wrapped, only the height lookup is, so the grid stays in one piece when the
// camera is near the map's edge.
void hm_build_land_vertices(HmLandVertex* out, int cx, int cz) {
  int X0 = cx - 128, Z0 = cz - 128;
  for (int k = 0; k < 256; k++)
    for (int m = 0; m < 256; m++)
      out[256 * k + m] = {int16_t(X0 + m), int16_t(Z0 + k), hm_render_height[hm_index(X0 + m, Z0 + k)]};
}

int hm_build_land_indices(u16* out, int cx, int cz) {
  int X0 = cx - 128, Z0 = cz - 128, quads = 0;
  // Stops at 254 because each quad also uses the next row and column.
  for (int k = 0; k < 255; k++)
    for (int m = 0; m < 255; m++) {
      // Cells of the patch square are skipped, buildings included: hm_build_patches has already
      // added those, and a second add_building_tile would double them.
      if (!hm_in_disc(m, k) || in_patch_square(m, k)) continue;
      const GroundCell* cell = &hm_ground[hm_index(X0 + m, Z0 + k)];
      if (cell->landType() == LAND_BUILDING) {
        add_building_tile(cell, X0 + m, Z0 + k);
        continue;
      }
      put_quad(out, quads++, 256 * k + m, 256);
    }
  return quads;
}

// t 0 gives the previous depths and t 1 the current ones. hm_water_surface and hm_build_horizon
// read the result, so this must run before them.
void hm_calc_frame_water_depth(float t) {
  for (int c = 0; c < HMAP_CELLS; c++) hm_frame_water_depth[c] = lerp(hm_water_prev[c].depth, hm_water[c].depth, t);
}

float hm_water_surface(int x, int z) {
  int c = hm_index(x, z);
  float d = hm_frame_water_depth[c], h = hm_render_height[c];
  // The threshold is taken off the surface, so it meets the ground smoothly as the depth falls to
  // HM_WET_DEPTH.
  if (d > HM_WET_DEPTH) return h + d - HM_WET_DEPTH;
  float sum = 0.0f;
  int count = 0;
  for (int dz = -1; dz <= 1; dz++)
    for (int dx = -1; dx <= 1; dx++) {
      if (!dx && !dz) continue;
      int n = hm_index(x + dx, z + dz);
      if (hm_frame_water_depth[n] > HM_WET_DEPTH) {
        sum += hm_render_height[n] + hm_frame_water_depth[n];
        count++;
      }
    }
  // A dry corner continues the mean surface of its wet neighbours while that is not above its own
  // ground; otherwise it sits just below the ground, so the water's edge is hidden. With ground at
  // 10, surfaces 9 and 9.5 give 9.25, less the threshold. The count test also prevents a division
  // by zero.
  if (count > 0 && sum / count <= h) return sum / count - HM_WET_DEPTH;
  return h - HM_WET_DEPTH;
}

void hm_build_horizon(HmLandVertex* out, int cx, int cz, float viewX, float viewZ) {
  // Snapping down to multiples of 4 keeps the coarse vertices on the same cells while the camera
  // moves, so the far terrain does not shimmer. For cx 400, 401 and 402 bx stays 16; negative
  // values round down too.
  int bx = (cx - 383) & ~3, bz = (cz - 383) & ~3;
  for (int r = 0; r < HM_HORIZON_SIZE; r++)
    for (int q = 0; q < HM_HORIZON_SIZE; q++) {
      int x = bx + 4 * q, z = bz + 4 * r, c = hm_index(x, z);
      float h = hm_frame_water_depth[c] + hm_render_height[c];
      float dx = x - viewX, dz = z - viewZ;
      // Beyond 128 units the ground curves away with the square of the distance: 32 lower at 256
      // units and 128 lower at 384.
      float e = (std::sqrt(dx * dx + dz * dz) - 128.0f) / 256.0f;
      if (e > 0) h -= 128.0f * e * e;
      out[HM_HORIZON_SIZE * r + q] = {int16_t(x), int16_t(z), h};
    }
}

void hm_build_water_high(HmWaterVertexHigh* out, int cx, int cz, float t) {
  int X0 = cx - 128, Z0 = cz - 128, sel = hm_water_uv_sel;
  for (int k = 0; k < 256; k++)
    for (int m = 0; m < 256; m++) {
      int c = hm_index(X0 + m, Z0 + k);
      // _mm_store_ps needs a 16-byte aligned target.
      alignas(16) float uv[4];
      // hm_water_uv_sel names the current of two coordinate sets, and sel ^ 1 the previous one
      // that the blend starts from.
      _mm_store_ps(uv, hm_water_uv[sel ^ 1][c] + (hm_water_uv[sel][c] - hm_water_uv[sel ^ 1][c]) * t);
      out[256 * k + m] = {int16_t(X0 + m), int16_t(Z0 + k), hm_water_surface(X0 + m, Z0 + k), uv[0], uv[1], uv[2], uv[3],
                          lerp(hm_water_prev[c].foam, hm_water[c].foam, t)};
    }
}

// The same grid as the high version without the drifting texture coordinates, which the low vertex
// layout has no room for.
void hm_build_water_low(HmWaterVertexLow* out, int cx, int cz, float t) {
  int X0 = cx - 128, Z0 = cz - 128;
  for (int k = 0; k < 256; k++)
    for (int m = 0; m < 256; m++) {
      int c = hm_index(X0 + m, Z0 + k);
      out[256 * k + m] = {int16_t(X0 + m), int16_t(Z0 + k), hm_water_surface(X0 + m, Z0 + k),
                          lerp(hm_water_prev[c].foam, hm_water[c].foam, t)};
    }
}

int hm_build_water_indices(u16* out, int cx, int cz) {
  int X0 = cx - 128, Z0 = cz - 128, quads = 0;
  auto wet = [](int x, int z) {
    int c = hm_index(x, z);
    // Tests both simulation states and not the blended depth, so water that is just arriving or
    // draining away has its quads for the whole blend.
    return hm_water[c].depth > HM_WET_DEPTH || hm_water_prev[c].depth > HM_WET_DEPTH;
  };
  for (int k = 0; k < 255; k++)
    for (int m = 0; m < 255; m++) {
      if (!hm_in_disc(m, k)) continue;
      int x = X0 + m, z = Z0 + k;
      // One wet corner is enough, since hm_water_surface places the dry corners to finish the
      // shoreline.
      if (wet(x, z) || wet(x + 1, z) || wet(x, z + 1) || wet(x + 1, z + 1)) put_quad(out, quads++, 256 * k + m, 256);
    }
  return quads;
}

// A triangle over phase + t: 0 at 0, 0.5 at 10, 1 at 20 and back to 0 at 40.
float hm_foam_weight(int phase, float t) { return 1.0f - std::fabs((phase + t - 20.0f) * 0.05f); }

void hm_reset_water_uv() {
  for (int z = 0; z < HMAP_SIZE; z++)
    for (int x = 0; x < HMAP_SIZE; x++) hm_water_uv[0][z * HMAP_SIZE + x] = float4(float(x), float(z), float(z), float(x));
  // With both sets equal, the blend gives the same coordinates for any t until the next update.
  std::memcpy(hm_water_uv[1], hm_water_uv[0], sizeof hm_water_uv[0]);
  hm_water_uv_sel = 0;
  hm_water_uv_phase = 0;
}

// --- resources ----------------------------------------------------------------------------------------------

void hm_render_close() {
  for (Texture** t : {&hm_tex_aper, &hm_tex_aper_prev, &hm_tex_aper_cur, &hm_tex_normal, &hm_tex_normal_prev,
                      &hm_tex_normal_cur, &hm_tex_color, &hm_tex_overlay, &hm_tex_height})
    release_tex(*t);
  // the file textures were loaded by load_dds_texture, outside the shared cache
  release_tex(hm_tex_foam);
  release_tex(hm_tex_detail);
  for (Shader** s : {&hm_sh_horizon, &hm_sh_interp, &hm_sh_calc_aper[2], &hm_sh_calc_aper[1], &hm_sh_calc_aper[0],
                     &hm_sh_calc_norm, &hm_sh_load_float, &hm_sh_load_color, &hm_sh_water, &hm_sh_land_inst,
                     &hm_sh_land})
    release_sh(*s);
  for (VertexBuffer** b : {&hm_vb_points, &hm_vb_land, &hm_vb_horizon, &hm_vb_patch_inst, &hm_vb_water, &hm_vb_patch})
    release_v(*b);
  for (IndexBuffer** b : {&hm_ib_patch, &hm_ib_land, &hm_ib_horizon, &hm_ib_water}) release_i(*b);
}

void hm_render_init() {
  // Releases what an earlier call made, so init can be repeated without leaking.
  hm_render_close();
  // The quality picks shaders, vertex layout and buffer sizes here, while the frame functions read
  // the setting anew. After a change init must run before the next frame, or 28-byte water
  // vertices would go into a buffer made for 12-byte ones.
  const bool high = high_quality();
  show_loading_screen("Compiling land shaders", -1);
  hm_vd_land = create_vdecl(vsd_land);
  hm_vd_patch = create_vdecl(vsd_patch);
  hm_vd_color = create_vdecl(vsd_color_point);
  hm_vd_float = create_vdecl(vsd_float_point);
  hm_vd_water = create_vdecl(high ? vsd_water_high : vsd_water_low);

  hm_sh_land = create_shader(high ? "dr_land.sh" : "land.sh", nullptr);
  // Macro name and value are separated by null characters, and the literal's own terminator ends
  // the list.
  hm_sh_land_inst = create_shader(high ? "dr_land.sh" : "land.sh", "INST\0 1\0");
  hm_sh_water = create_shader(high ? "dr_water.sh" : "water.sh", nullptr);
  hm_sh_load_color = create_shader("load_color.sh", nullptr);
  hm_sh_load_float = create_shader("load_float.sh", nullptr);
  hm_sh_calc_norm = create_shader(high ? "calc_norm.sh" : "calc_norm_low.sh", nullptr);
  if (high) {
    hm_sh_calc_aper[0] = create_shader("calc_aper.sh", "QUALITY\0 0\0");
    hm_sh_calc_aper[1] = create_shader("calc_aper.sh", "QUALITY\0 1\0");
    hm_sh_calc_aper[2] = create_shader("calc_aper.sh", "QUALITY\0 2\0");
  }
  hm_sh_interp = create_shader("interp_tex.sh", nullptr);
  hm_sh_horizon = create_shader("horizon.sh", nullptr);

  if (high) {
    hm_tex_aper = create_rt(256, 256, TF_A8R8G8B8);
    hm_tex_aper_prev = create_rt(256, 256, TF_A8R8G8B8);
    hm_tex_aper_cur = create_rt(256, 256, TF_A8R8G8B8);
    if (!hm_tex_aper || !hm_tex_aper_prev || !hm_tex_aper_cur) fatal_error("can't create land textures");
  }
  // The normal maps have four texels per cell along each axis; hm_blend_maps is given this size
  // for its half-texel shift.
  hm_tex_normal = create_rt(1024, 1024, TF_A8R8G8B8);
  hm_tex_normal_prev = create_rt(1024, 1024, TF_A8R8G8B8);
  hm_tex_normal_cur = create_rt(1024, 1024, TF_A8R8G8B8);
  hm_tex_color = create_rt(256, 256, TF_A8R8G8B8);
  hm_tex_overlay = create_rt(256, 256, TF_A8R8G8B8);
  hm_tex_height = create_rt(256, 256, TF_R32F);
  hm_tex_detail = load_dds_texture("detail.dds");
  if (high) hm_tex_foam = load_dds_texture("foam.dds");
  if (!hm_tex_normal || !hm_tex_normal_prev || !hm_tex_normal_cur || !hm_tex_color || !hm_tex_overlay ||
      !hm_tex_height || !hm_tex_detail)
    fatal_error("can't create land textures");

  hm_vb_points = make_vb(HM_UPLOAD_BATCH * 8, 0, "Can't create color VB");
  hm_vb_land = make_vb(HMAP_CELLS * 8, 0, "Can't create land VB");
  hm_vb_horizon = make_vb(HM_HORIZON_SIZE * HM_HORIZON_SIZE * 8, 0, "Can't create land VB");
  hm_vb_patch_inst = make_vb(HM_PATCH_CELLS * 20, 0, "Can't create land VB");
  hm_vb_water = make_vb(HMAP_CELLS * (high ? 28 : 12), 0, "Can't create water VB");

  hm_vb_patch = create_vb(25 * 8, BUF_STATIC);
  hm_ib_patch = create_ib(96, BUF_STATIC);
  if (!hm_vb_patch || !hm_ib_patch) fatal_error("Can't create land VB");
  HmPatchVertex verts[25];
  u16 indices[96];
  hm_build_patch(verts, indices);
  void* vp = lock_vb(hm_vb_patch, 0, 0);
  ASSERT(vp);
  std::memcpy(vp, verts, sizeof verts);
  unlock_vb(hm_vb_patch);
  u16* ip = lock_ib(hm_ib_patch, 0, 0);
  ASSERT(ip);
  std::memcpy(ip, indices, sizeof indices);
  unlock_ib(hm_ib_patch);

  // Sized for the largest count, because the number of land quads changes with the camera and the
  // buildings.
  hm_ib_land = make_ib(HM_LAND_QUADS_MAX * 6, BUF_STATIC, "Can't create land IB");
  hm_ib_horizon = make_ib(HM_HORIZON_QUADS_MAX * 6, BUF_STATIC, "Can't create land IB");
  // Filled once only: the horizon's hole is fixed relative to the grid, and following the camera
  // is left to the vertices.
  ip = lock_ib(hm_ib_horizon, 0, 0);
  ASSERT(ip);
  hm_horizon_quads = hm_build_horizon_indices(ip);
  unlock_ib(hm_ib_horizon);
  hm_ib_water = make_ib(HM_WATER_QUADS_MAX * 6, 0, "Can't create water IB");

  hm_reset_water_uv();
  // The new textures hold nothing yet, so the next hm_render_prepare has to upload the whole map.
  hm_dirty = true;
  hm_pairs_stale = true;
}

// Call when the textures no longer match the world. Setting only hm_dirty would compute one member
// of each pair and blend it with the old world's map.
void hm_render_invalidate() {
  hm_dirty = true;
  hm_pairs_stale = true;
}

// --- uploads ----------------------------------------------------------------------------------------------

void hm_upload_heights(int x0, int z0, int nx, int nz) {
  hm_check_rect(x0, z0, nx, nz);
  begin_point_upload(hm_tex_height, hm_sh_load_float, hm_vd_float);
  // The texture holds ground plus water depth, so the normals and the aperture computed from it
  // follow the water's surface where there is water.
  upload_points<HmFloatPoint>(x0, z0, nx, nz,
                              [](HmFloatPoint* p, int c) { p->value = hm_height[c] + hm_water[c].depth; });
}

void hm_upload_colors(int x0, int z0, int nx, int nz) {
  hm_check_rect(x0, z0, nx, nz);
  begin_point_upload(hm_tex_color, hm_sh_load_color, hm_vd_color);
  upload_points<HmColorPoint>(x0, z0, nx, nz, [](HmColorPoint* p, int c) { p->color = hm_ground[c].color; });
  // Only the target changes; shader, layout and constants from the first pass still serve the
  // overlay.
  set_render_target(hm_tex_overlay, 0, false);
  upload_points<HmColorPoint>(x0, z0, nx, nz, [](HmColorPoint* p, int c) { p->color = hm_ground[c].overlayColor; });
}

void hm_upload_normals(int x0, int z0, int nx, int nz) {
  hm_check_rect(x0, z0, nx, nz);
  computed_upload(&hm_tex_normal_prev, &hm_tex_normal_cur, hm_sh_calc_norm, x0, z0, nx, nz);
}

// For high quality only, as hm_render_init creates these shaders and textures for no other
// setting.
void hm_upload_aperture(int x0, int z0, int nx, int nz) {
  hm_check_rect(x0, z0, nx, nz);
  computed_upload(&hm_tex_aper_prev, &hm_tex_aper_cur, hm_sh_calc_aper[hm_land_shadow_level(cfg_land_shadows)], x0,
                  z0, nx, nz);
}

void hm_blend_maps(Texture* target, Texture* prev, Texture* cur, float t, int size) {
  set_render_target(target, 0, false);
  set_map_pass_state();
  set_shader(hm_sh_interp);
  set_texture(0, prev);
  set_texture(1, cur);
  wrap_stages(0, 1);
  // The shift is half a texel of the target: 0.501953125 for size 256.
  const float c16[4] = {0.5f, -0.5f, 0.5f + 0.5f / size, 0.5f + 0.5f / size};
  set_vs_consts(16, c16, 1);
  const float c0[4] = {t, t, t, t};
  set_ps_consts(0, c0, 1);
  draw_fullscreen_quad();
}

// --- per frame ----------------------------------------------------------------------------------------------

void hm_render_prepare(float lag) {
  const bool high = high_quality();
  // A lag of 0.05 gives t 1, the current state in full; 0.025 gives an even mix.
  const float t = lag * 20.0f;
  const int cx = hm_camera_cell(view_center.getX()), cz = hm_camera_cell(view_center.getZ());
  if (hm_dirty) {
    // Heights go first because the normal and aperture passes sample them.
    hm_upload_heights(0, 0, 256, 256);
    // both members of a stale pair get this map, so the first frames blend nothing of an earlier one
    for (int pass = hm_pairs_stale ? 2 : 1; pass > 0; pass--) {
      hm_upload_normals(0, 0, 256, 256);
      if (high) hm_upload_aperture(0, 0, 256, 256);
    }
    hm_upload_colors(0, 0, 256, 256);
    hm_dirty = false;
    hm_pairs_stale = false;
  }
  // The blends run on every frame, dirty or not, because t moves on between uploads.
  if (high) hm_blend_maps(hm_tex_aper, hm_tex_aper_prev, hm_tex_aper_cur, t, 256);
  hm_blend_maps(hm_tex_normal, hm_tex_normal_prev, hm_tex_normal_cur, t, 1024);

  // Must precede the builders below, which all take their heights from hm_render_height, except
  // the water indices.
  hm_relax_heights_to(hm_render_height, lag);

  void* v = lock_vb(hm_vb_patch_inst, 0, 0);
  ASSERT(v);
  hm_patch_count = hm_build_patches(static_cast<HmPatchInstance*>(v), cx, cz);
  unlock_vb(hm_vb_patch_inst);

  v = lock_vb(hm_vb_land, 0, 0);
  ASSERT(v);
  hm_build_land_vertices(static_cast<HmLandVertex*>(v), cx, cz);
  unlock_vb(hm_vb_land);

  u16* ip = lock_ib(hm_ib_land, 0, 0);
  ASSERT(ip);
  hm_land_quads = hm_build_land_indices(ip, cx, cz);
  unlock_ib(hm_ib_land);

  // Must precede the horizon and water vertices, which read the blended depths.
  hm_calc_frame_water_depth(t);

  if (high) {
    v = lock_vb(hm_vb_horizon, 0, 0);
    ASSERT(v);
    hm_build_horizon(static_cast<HmLandVertex*>(v), cx, cz, view_center.getX(), view_center.getZ());
    unlock_vb(hm_vb_horizon);
  }

  v = lock_vb(hm_vb_water, 0, 0);
  ASSERT(v);
  if (high)
    hm_build_water_high(static_cast<HmWaterVertexHigh*>(v), cx, cz, t);
  else
    hm_build_water_low(static_cast<HmWaterVertexLow*>(v), cx, cz, t);
  unlock_vb(hm_vb_water);

  ip = lock_ib(hm_ib_water, 0, 0);
  ASSERT(ip);
  // Counts wet quads from the two simulation states, so it needs neither the relaxed heights nor
  // the blended depths.
  hm_water_quads = hm_build_water_indices(ip, cx, cz);
  unlock_ib(hm_ib_water);
}

void hm_render_land(float) {
  const bool high = high_quality();
  // the map passes of hm_render_prepare drew without culling; the land and the objects after it cull
  set_cull(true);
  if (high) set_texture(0, hm_tex_aper);
  set_texture(1, hm_tex_normal);
  set_texture(2, hm_tex_color);
  set_texture(3, hm_tex_overlay);
  set_texture(4, hm_tex_detail);
  wrap_stages(0, 4);
  // 1/512 and 1/2048 are half a texel of the 256 and 1024 maps.
  const float c16[4] = {1.0f / 256, 1.0f / 256, 1.0f / 512, 1.0f / 2048};
  set_vs_consts(16, c16, 1);
  float4 sun = sky_sun_consts();
  set_ps_consts(0, reinterpret_cast<const float*>(&sun), 1);
  set_ps_consts(1, reinterpret_cast<const float*>(sky_params), SKY_PARAMS);

  // with no instance the draw would read the patch as instance data: a stray patch
  if (hm_patch_count > 0) {
    // the border lines of the patch square, where the patches meet the grid's plain quads
    const int x0 = hm_camera_cell(view_center.getX()) - 128, z0 = hm_camera_cell(view_center.getZ()) - 128;
    // The last patch covers a whole cell, so the far border is one past HM_PATCH_LAST.
    const float square[4] = {float(x0 + HM_PATCH_FIRST), float(z0 + HM_PATCH_FIRST), float(x0 + HM_PATCH_LAST + 1),
                             float(z0 + HM_PATCH_LAST + 1)};
    set_vs_consts(17, square, 1);
    set_vdecl(hm_vd_patch);
    set_vb(0, hm_vb_patch, 0, 8);
    set_vb(1, hm_vb_patch_inst, 0, 20);
    set_instancing(hm_patch_count);
    set_ib(hm_ib_patch);
    set_shader(hm_sh_land_inst);
    // The 25 vertices and 32 triangles of one patch, repeated for each instance.
    draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 25, 0, 32);
    // Instancing is switched off again, or the land draw that follows would still be instanced.
    set_instancing(0);
  }
  if (hm_land_quads > 0) {
    set_vdecl(hm_vd_land);
    set_shader(hm_sh_land);
    set_ib(hm_ib_land);
    set_vb(0, hm_vb_land, 0, 8);
    draw_indexed(D3DPT_TRIANGLELIST, 0, 0, HMAP_CELLS, 0, 2 * hm_land_quads);
  }
}

void hm_render_water(float t) {
  const bool high = high_quality();
  if (high) {
    set_texture(0, hm_tex_aper);
    set_texture(4, hm_tex_foam);
    // Passes the foam's fade for the current point of its cycle, see hm_foam_weight.
    const float c12[4] = {hm_foam_weight(hm_water_uv_phase, t), 0, 0, 0};
    set_ps_consts(12, c12, 1);
  }
  if (hm_water_quads > 0) {
    set_vdecl(hm_vd_water);
    set_shader(hm_sh_water);
    set_ib(hm_ib_water);
    // The stride has to match the layout that hm_render_init chose for hm_vd_water.
    set_vb(0, hm_vb_water, 0, high ? 28 : 12);
    draw_indexed(D3DPT_TRIANGLELIST, 0, 0, HMAP_CELLS, 0, 2 * hm_water_quads);
  }
  // Bound only after the water draw, so stage 1 still holds whatever was set before, the normal
  // map if hm_render_land ran last.
  if (high) set_texture(1, hm_tex_height);
}

// Reuses the land's 8-byte layout with its own shader. hm_render_prepare fills this vertex buffer
// at high quality only, so the call belongs to that setting.
void hm_render_horizon() {
  set_vdecl(hm_vd_land);
  set_shader(hm_sh_horizon);
  set_ib(hm_ib_horizon);
  set_vb(0, hm_vb_horizon, 0, 8);
  draw_indexed(D3DPT_TRIANGLELIST, 0, 0, HM_HORIZON_SIZE * HM_HORIZON_SIZE, 0, 2 * hm_horizon_quads);
}
