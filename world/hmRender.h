#pragma once
// The land renderer: the world grids kept on the graphics card as map textures (heights, normals, land
// shadow, colours), and the land, water and horizon drawn every frame from camera-centred vertex grids.
// The frame's geometry is built by device-free builders into caller-given memory, so the shell around them
// only locks, fills, unlocks and draws.
#include "core/math.h"
#include "korv/d3d_misc.h"
#include <cstdint>

#include "misc/qz_types.h"
#include "world/hmWater.h"
#include "world/hmap.h"

struct Texture;
struct Shader;
struct VertexBuffer;
struct IndexBuffer;

// --- sizes of the buffers and lists -------------------------------------------------------------------------
constexpr int HM_UPLOAD_BATCH = 4096;           // points per upload draw
constexpr int HM_PATCH_FIRST = 95, HM_PATCH_LAST = 158;  // grid rows and columns of the patch square
constexpr int HM_PATCH_CELLS = 64 * 64;
constexpr int HM_LAND_QUADS_MAX = 255 * 255 - 64 * 64;  // 60929
constexpr int HM_HORIZON_SIZE = 192;
constexpr int HM_HORIZON_QUADS_MAX = 191 * 191;
constexpr int HM_WATER_QUADS_MAX = 255 * 255;
constexpr float HM_WET_DEPTH = 0.1f;  // a cell is wet only above this depth

#pragma pack(push, 1)
struct HmLandVertex {  // also the horizon vertex
  int16_t x, z;
  float h;
};
struct HmPatchVertex {
  float u, v;
};
struct HmPatchInstance {
  int16_t x, z;
  float h00, h10, h01, h11;
};
struct HmColorPoint {
  int16_t x, z;
  u32 color;
};
struct HmFloatPoint {
  int16_t x, z;
  float value;
};
struct HmWaterVertexHigh {
  int16_t x, z;
  float h;
  float s0, t0, s1, t1;
  float foam;
};
struct HmWaterVertexLow {
  int16_t x, z;
  float h;
  float foam;
};
#pragma pack(pop)
static_assert(sizeof(HmLandVertex) == 8 && sizeof(HmPatchInstance) == 20 && sizeof(HmColorPoint) == 8 &&
                  sizeof(HmFloatPoint) == 8 && sizeof(HmWaterVertexHigh) == 28 && sizeof(HmWaterVertexLow) == 12,
              "vertex records as the declarations read them");

// --- state ------------------------------------------------------------------------------------------------
extern IDirect3DVertexDeclaration9 *hm_vd_land, *hm_vd_patch, *hm_vd_color, *hm_vd_float, *hm_vd_water;
extern Shader *hm_sh_land, *hm_sh_land_inst, *hm_sh_water, *hm_sh_load_color, *hm_sh_load_float, *hm_sh_calc_norm,
    *hm_sh_calc_aper[3], *hm_sh_interp, *hm_sh_horizon;
extern Texture *hm_tex_height, *hm_tex_normal, *hm_tex_normal_prev, *hm_tex_normal_cur, *hm_tex_aper,
    *hm_tex_aper_prev, *hm_tex_aper_cur, *hm_tex_color, *hm_tex_overlay, *hm_tex_detail, *hm_tex_foam;
extern VertexBuffer *hm_vb_points, *hm_vb_land, *hm_vb_horizon, *hm_vb_patch_inst, *hm_vb_water, *hm_vb_patch;
extern IndexBuffer *hm_ib_patch, *hm_ib_land, *hm_ib_horizon, *hm_ib_water;

// The water UV sets, their selector and phase, and hm_dirty: hmWater.h (advected by the world's tick).
extern int hm_land_quads, hm_patch_count, hm_water_quads, hm_horizon_quads;
// This frame's land heights, one frame-fraction ahead of hm_height; read by the land, water and the
// building tiles.
alignas(16) extern float hm_render_height[HMAP_CELLS];
alignas(16) extern float hm_frame_water_depth[HMAP_CELLS];

// The land-shadow level (0..2), read where the shadow shader is chosen; defined by the game.
extern int cfg_land_shadows;

// --- resources and uploads --------------------------------------------------------------------------------
void hm_render_init();
void hm_render_close();
void hm_render_invalidate();
void hm_upload_heights(int x0, int z0, int nx, int nz);
void hm_upload_normals(int x0, int z0, int nx, int nz);
void hm_upload_aperture(int x0, int z0, int nx, int nz);
void hm_upload_colors(int x0, int z0, int nx, int nz);
void hm_blend_maps(Texture* target, Texture* prev, Texture* cur, float t, int size);

// --- per frame and per tick -------------------------------------------------------------------------------
void hm_render_prepare(float lag);
void hm_render_land(float lag);
void hm_render_water(float t);
void hm_render_horizon();

// --- device-free pieces, shared with the tests ------------------------------------------------------------
// The camera cell for a camera coordinate: floor(v + 0.5).
int hm_camera_cell(float v);
// The upload rectangle checks (fatal when the rectangle is empty or leaves the map).
void hm_check_rect(int x0, int z0, int nx, int nz);
// Vertex constant c16 that places a full-screen quad over the map rectangle.
float4 hm_rect_quad_consts(int x0, int z0, int nx, int nz);
// The land-shadow level brought into 0..2.
int hm_land_shadow_level(int level);
// The 25 patch vertices and its 96 indices.
void hm_build_patch(HmPatchVertex* verts, u16* indices);
// The fixed horizon quads; returns their number.
int hm_build_horizon_indices(u16* out);
// The grid quad (m, k) lies in the drawn disc.
inline bool hm_in_disc(int m, int k) { return (2 * m - 255) * (2 * m - 255) + (2 * k - 255) * (2 * k - 255) <= 67600; }
// A position over the drawn land: within the disc's radius of 130 cells, less the cell by which the disc's
// centre may lie off the view centre.
inline bool hm_over_drawn_land(const float4& p) {
  const float4 d = wrap_centered(p - view_center);
  return d.getX() * d.getX() + d.getZ() * d.getZ() <= 129.0f * 129.0f;
}
// Patch instances of the square around the camera cell; building cells go to add_building_tile.
int hm_build_patches(HmPatchInstance* out, int cx, int cz);
void hm_build_land_vertices(HmLandVertex* out, int cx, int cz);
// The land quads of the disc outside the patch square; building cells go to add_building_tile.
int hm_build_land_indices(u16* out, int cx, int cz);
void hm_calc_frame_water_depth(float t);
// The water surface of the cell (from hm_frame_water_depth and hm_render_height).
float hm_water_surface(int x, int z);
void hm_build_horizon(HmLandVertex* out, int cx, int cz, float viewX, float viewZ);
void hm_build_water_high(HmWaterVertexHigh* out, int cx, int cz, float t);
void hm_build_water_low(HmWaterVertexLow* out, int cx, int cz, float t);
// Quads of the disc with a corner wet now or at the start of the last water step.
int hm_build_water_indices(u16* out, int cx, int cz);
// Weight of the second water UV set in the foam.
float hm_foam_weight(int phase, float t);
// Resets the water UV sets to (x, z, z, x), selector and phase to 0.
void hm_reset_water_uv();
