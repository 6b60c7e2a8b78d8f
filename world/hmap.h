#pragma once
// The world: a 256 x 256 heightmap that wraps in both directions (a torus), its grids and the core
// operations on them. Cell (x, z) lives at index (z & 255) * 256 + (x & 255) in every grid; x is the
// column, z the row, y is up, one cell one unit.
#include "core/math.h"
#include "misc/qz_types.h"
#include "world/materialColumn.h"

constexpr int HMAP_SIZE = 256;
constexpr int HMAP_CELLS = HMAP_SIZE * HMAP_SIZE;

inline int hm_index(int x, int z) { return ((z & (HMAP_SIZE - 1)) << 8) | (x & (HMAP_SIZE - 1)); }

struct WaterCell {
  float depth;  // above the terrain; never below 0 after a water step
  float flowX;  // across the edge to the cell x+1, positive toward +x
  float flowZ;  // across the edge to the cell z+1, positive toward +z
  float foam;   // 0..1
};
static_assert(sizeof(WaterCell) == 16, "four floats");

// Land types of GroundCell::bits 0-3.
constexpr int LAND_BUILDING = 0;  // drawn as a building tile instead of land
constexpr int LAND_ROCK = 1;
// Marks of GroundCell::bits 4-7.
constexpr int MARK_KEEP_OVERLAY = 1;  // keeps overlay and mark when erosion deposits on the cell
constexpr int MARK_SCORCHED = 2;

struct GroundCell {
  u32 color;         // 0xAARRGGBB surface colour
  u32 overlayColor;  // 0xAARRGGBB scorch overlay; 0 = none
  u32 bits;          // 0-3 land type, 4-7 mark, 8-10 tile variant, 11-31 tile index (land type 0 only)

  int landType() const { return bits & 15; }
  int mark() const { return (bits >> 4) & 15; }
  int tileVariant() const { return (bits >> 8) & 7; }
  int tileIndex() const { return bits >> 11; }

  void set(u32 c, u32 overlay, int type, int m) {
    color = c;
    overlayColor = overlay;
    bits = (bits & ~0xFFu) | (u32(type) & 15) | ((u32(m) & 15) << 4);
  }
  void setLandType(int type) { bits = (bits & ~15u) | (u32(type) & 15); }
  void setMark(int m) { bits = (bits & ~0xF0u) | ((u32(m) & 15) << 4); }
  void setTile(int index, int variant) { bits = (bits & 0xFFu) | ((u32(variant) & 7) << 8) | (u32(index) << 11); }
  void setOverlay(u32 overlay, int m) {
    overlayColor = overlay;
    setMark(m);
  }
  void clearScorch() {
    overlayColor = 0;
    bits &= ~0xF0u;
  }
  // The overlay moves toward colour by w (saturated, each channel rounded to nearest); w >= 0.5 sets the mark.
  void blendOverlay(const float4& c, float w, int m);
};
static_assert(sizeof(GroundCell) == 12, "three words");

// hm_height and the water grids start on a cache line, as the water step's rows of sixteen lanes do.
alignas(64) extern float hm_height[HMAP_CELLS];
alignas(16) extern float hm_target_height[HMAP_CELLS];
alignas(64) extern WaterCell hm_water[HMAP_CELLS];
alignas(64) extern WaterCell hm_water_prev[HMAP_CELLS];  // start of the last water step / end of generation
alignas(64) extern float hm_water_depth[HMAP_CELLS];     // scratch of the water step
alignas(16) extern GroundCell hm_ground[HMAP_CELLS];
alignas(16) extern MaterialColumn hm_material[HMAP_CELLS];

inline float& hm_height_at(int x, int z) { return hm_height[hm_index(x, z)]; }
inline MaterialColumn* hm_material_at(int x, int z) { return &hm_material[hm_index(x, z)]; }

// The camera position of the last frame; defined by the game.
extern float4 view_center;

// --- wrapping of positions; y and w pass through -----------------------------------------------------------

// Into [0, 256); valid above -4096. Quantises to 1/2048 of a unit (the formula is kept for its exact results).
inline float wrap_pos(float v) {
  float t = v * (1.0f / 256.0f) + 16.0f;
  return (t - truncf(t)) * 256.0f;
}
// Into (-128, 128].
inline float wrap_centered(float v) {
  float t = v * (1.0f / 256.0f);
  float r = (t - truncf(t)) * 256.0f;
  if (r > 128.0f) return r - 256.0f;
  if (r <= -128.0f) return r + 256.0f;
  return r;
}
inline void wrap_centered(float* x, float* z) {
  *x = wrap_centered(*x);
  *z = wrap_centered(*z);
}
inline float4 wrap_pos(const float4& p) { return float4(wrap_pos(p.getX()), p.getY(), wrap_pos(p.getZ()), p.getW()); }
inline float4 wrap_centered(const float4& p) {
  return float4(wrap_centered(p.getX()), p.getY(), wrap_centered(p.getZ()), p.getW());
}
// What wrap_pos adds to x and z; y and w 0.
inline float4 wrap_offset(const float4& p) {
  return float4(wrap_pos(p.getX()) - p.getX(), 0.0f, wrap_pos(p.getZ()) - p.getZ(), 0.0f);
}
// The copy of p nearest to ref.
inline float4 wrap_near(const float4& p, const float4& ref) { return ref + wrap_centered(p - ref); }
inline float4 wrap_near_view(const float4& p) { return wrap_near(p, view_center); }

// --- core operations -----------------------------------------------------------------------------------

// Heights, targets and materials 0; ground {0xFF808080, 0, rock}; water 0. hm_water_prev/hm_water_depth stay.
void hm_clear();
// Lowest and highest hm_height, scanning from cell 0 in index order.
void hm_height_range(float* minHt, float* maxHt);
// Shifts heights so min and max are symmetric about 0; returns the highest height after the shift.
float hm_recenter();
// One step toward hm_target_height in groups of four cells; a group whose cells all lie within 0.001 of
// their targets is left alone. Never overshoots.
void hm_relax_heights(float dt);
// The same step from hm_height into out, without the group skip.
void hm_relax_heights_to(float* out, float t);
// Highest surface (terrain, plus water when withWater) under the square pos.xz +- halfSize, minus pos.y.
float hm_land_depth(const float4& pos, float halfSize, bool withWater);
// Unit normal of the cell nearest to (x, z); w 0.
float4 hm_ground_normal(float x, float z);
// Adds amount to every water depth (no clamping).
void hm_add_water_everywhere(float amount);
// Generates the first world at start-up; always true.
bool hm_init();

// --- edits of the game's objects (discs of strictly inside cells, wrapping) -----------------------------

// depth = max(0, depth + amount * (1 - q)), q = squared distance / r^2.
void hm_add_water_disc(const float4& p, float r, float amount);
// Boils water away down to a hemisphere; dry cells get a dark scorch overlay (mark 2 where the weight >= 0.5).
void hm_scorch(const float4& p, float r);
// A hemisphere of water.
void hm_add_water_ball(const float4& p, float r);
// hm_target_height += r * k * (1 - q).
void hm_raise_land(const float4& p, float r, float k);
