/*
 * Turns each placed object into a fixed-size byte record and appends it to the batch of its mesh's
 * renderer; render later copies the batch into stream 1, draws it and empties it. The element
 * table, the size passed to alloc, the order of the put calls and instStride all describe one
 * layout, so a change to one needs the same change in the others and in the shader inputs. Batches
 * share inst_pool, while the element tables are read once per renderer, when init builds its
 * declaration.
 */
#include "game/renderInst.h"
#include <cstring>
#include "core/color.h"
#include "game/shadows.h"
#include "korv/d3d_misc.h"

ChainBufPool inst_pool(INST_BLOCK_SIZE);

// The pool's free blocks go back to the heap at exit.
static struct InstPoolRelease {
  // Statics are destroyed in reverse order of definition: the renderers below with their batches
  // first, then this object, then inst_pool. Keeping the three in this order means the pool still
  // exists here and no batch is left using its blocks.
  ~InstPoolRelease() { inst_pool.freeAll(); }
} inst_pool_release;

// The constructor keeps only the pointer to the file name, which load_object_meshes passes to init
// later, so the string must outlive start-up; a literal does.
SimpleInstRender inst_stone1("stone1.r3d");
SimpleInstRender inst_wyvern_h("wyvern-h.r3d");
SimpleInstRender inst_wyvern_t("wyvern-t.r3d");
SplineInstRender inst_wyvern_b("wyvern-b.r3d");
MorphInstRender inst_gatherer_b("gatherer-b.r3d");
SimpleInstRender inst_gatherer_e("gatherer-e.r3d");

// The position is the tile index, so 0 is roof_corner, 9 is castle_wall1 and 18 is castle_corner2;
// reordering changes the mesh a map cell shows.
static BuildingInstRender building_tiles[NUM_BUILDING_RENDERERS] = {
    BuildingInstRender("btiles/roof_corner.r3d"),    BuildingInstRender("btiles/tower_corner.r3d"),
    BuildingInstRender("btiles/tower_wall1.r3d"),    BuildingInstRender("btiles/tower_wall2.r3d"),
    BuildingInstRender("btiles/castle_walk.r3d"),    BuildingInstRender("btiles/merlon_top.r3d"),
    BuildingInstRender("btiles/merlon_corner.r3d"),  BuildingInstRender("btiles/merlon_wall1.r3d"),
    BuildingInstRender("btiles/merlon_wall2.r3d"),   BuildingInstRender("btiles/castle_wall1.r3d"),
    BuildingInstRender("btiles/castle_wall2.r3d"),   BuildingInstRender("btiles/castle_wall3.r3d"),
    BuildingInstRender("btiles/castle_wall4.r3d"),   BuildingInstRender("btiles/castle_slant1.r3d"),
    BuildingInstRender("btiles/castle_slant2.r3d"),  BuildingInstRender("btiles/castle_slant3.r3d"),
    BuildingInstRender("btiles/castle_slant4.r3d"),  BuildingInstRender("btiles/castle_corner1.r3d"),
    BuildingInstRender("btiles/castle_corner2.r3d"),
};

BuildingInstRender* const building_renderers[NUM_BUILDING_RENDERERS] = {
    &building_tiles[0],  &building_tiles[1],  &building_tiles[2],  &building_tiles[3],  &building_tiles[4],
    &building_tiles[5],  &building_tiles[6],  &building_tiles[7],  &building_tiles[8],  &building_tiles[9],
    &building_tiles[10], &building_tiles[11], &building_tiles[12], &building_tiles[13], &building_tiles[14],
    &building_tiles[15], &building_tiles[16], &building_tiles[17], &building_tiles[18],
};
const int num_building_renderers = NUM_BUILDING_RENDERERS;

// The instance elements on stream 1, by kind.
static const VsdElement SIMPLE_ELEMENTS[] = {
    {0, 1, VT_COLOR, VU_POSITION, 11},   {4, 1, VT_COLOR, VU_POSITION, 12}, {8, 1, VT_COLOR, VU_POSITION, 13},
    {12, 1, VT_FLOAT3, VU_POSITION, 10}, {24, 1, VT_COLOR, VU_COLOR, 10},
};
// The first five entries must match SIMPLE_ELEMENTS, because put_rigid writes both kinds; the
// extra vector follows at byte 28.
static const VsdElement MORPH_ELEMENTS[] = {
    {0, 1, VT_COLOR, VU_POSITION, 11},   {4, 1, VT_COLOR, VU_POSITION, 12}, {8, 1, VT_COLOR, VU_POSITION, 13},
    {12, 1, VT_FLOAT3, VU_POSITION, 10}, {24, 1, VT_COLOR, VU_COLOR, 10},   {28, 1, VT_COLOR, VU_POSITION, 15},
};
// Four points of 12 bytes fill 0 to 47, then four packed values of 4 bytes bring the record to 64.
static const VsdElement SPLINE_ELEMENTS[] = {
    {0, 1, VT_FLOAT3, VU_POSITION, 10}, {12, 1, VT_FLOAT3, VU_POSITION, 11}, {24, 1, VT_FLOAT3, VU_POSITION, 12},
    {36, 1, VT_FLOAT3, VU_POSITION, 13}, {48, 1, VT_COLOR, VU_NORMAL, 10},   {52, 1, VT_COLOR, VU_NORMAL, 11},
    {56, 1, VT_COLOR, VU_COLOR, 10},     {60, 1, VT_COLOR, VU_COLOR, 11},
};
static const VsdElement BUILDING_ELEMENTS[] = {
    {0, 1, VT_SHORT2, VU_POSITION, 10},
    {4, 1, VT_FLOAT4, VU_POSITION, 11},
    {20, 1, VT_COLOR, VU_POSITION, 12},
};

template <size_t N>
static const VsdElement* elements(const VsdElement (&list)[N], int* count) {
  *count = int(N);
  return list;
}
const VsdElement* SimpleInstRender::instElements(int* count) const { return elements(SIMPLE_ELEMENTS, count); }
const VsdElement* MorphInstRender::instElements(int* count) const { return elements(MORPH_ELEMENTS, count); }
const VsdElement* SplineInstRender::instElements(int* count) const { return elements(SPLINE_ELEMENTS, count); }
const VsdElement* BuildingInstRender::instElements(int* count) const {
  return elements(BUILDING_ELEMENTS, count);
}

u32 pack_inst_vector(const float4& v, float scale, float offset) { return argb8(v * scale + offset); }

// Little-endian fields, written byte-exact into the record.
static u8* put(u8* p, const void* src, size_t n) {
  memcpy(p, src, n);
  return p + n;
}
static u8* put_u32(u8* p, u32 v) { return put(p, &v, 4); }
static u8* put_xyz(u8* p, const float4& v) {
  const float xyz[3] = {v.getX(), v.getY(), v.getZ()};
  return put(p, xyz, 12);
}

// Writes 12 + 12 + 4 = 28 bytes and returns the position after them. In rows 0 to 2 an entry of 1
// becomes 0.75 x 255 = 191, and 0 becomes 127.5, rounded to 128, so zero is not stored exactly.
// Entries beyond -2..2 are clamped, which flattens larger scales; the position stays in full
// floats.
static u8* put_rigid(u8* p, const float4x4* m, u32 color) {
  p = put_u32(p, pack_inst_vector(m->r0, 0.25f, 0.5f));
  p = put_u32(p, pack_inst_vector(m->r1, 0.25f, 0.5f));
  p = put_u32(p, pack_inst_vector(m->r2, 0.25f, 0.5f));
  p = put_xyz(p, m->r3);
  return put_u32(p, color);
}

void InstRender::addShadowSpheres(const float4x4* m, float scale) const {
  if (!mesh) return;
  for (const float4& s : mesh->shadowSpheres) {
    // A sphere holds its centre in x, y, z and its radius in w. The radius is not derived from m,
    // so the caller passes the matching scale: with m doubling and moving by (10, 0, 0), centre
    // (1, 0, 0) lands at (12, 0, 0).
    const float4 centre = m->r0 * s.getX() + m->r1 * s.getY() + m->r2 * s.getZ() + m->r3;
    add_shadow_sphere(centre, s.getW() * scale);
  }
}

// The 28 must equal instStride, since render divides each block's used bytes by it to count
// records.
void SimpleInstRender::add(const float4x4* m, u32 color) { put_rigid(batch.alloc(28), m, color); }

void SimpleInstRender::addQuat(float4 pos, float4 q, float scale, u32 color) {
  const float4x4 m = quat_to_matrix(q, pos, scale);
  add(&m, color);
}

void MorphInstRender::add(float4 extra, const float4x4* m, u32 color) {
  u8* p = put_rigid(batch.alloc(32), m, color);
  put_u32(p, pack_inst_vector(extra, 1.0f, 0.0f));
}

void SplineInstRender::add(float4 vecA, float4 vecB, const float4 pts[4], u32 color0, u32 color1) {
  u8* p = batch.alloc(64);
  for (int i = 0; i < 4; i++) p = put_xyz(p, pts[i]);
  // Scale and offset of 0.5 map -1 to 0, 0 to 128 and 1 to 255.
  p = put_u32(p, pack_inst_vector(vecA, 0.5f, 0.5f));
  p = put_u32(p, pack_inst_vector(vecB, 0.5f, 0.5f));
  p = put_u32(p, color0);
  put_u32(p, color1);
}

void BuildingInstRender::add(int x, int z, int variant, float h00, float h10, float h01, float h11) {
  u8* p = batch.alloc(24);
  // Cells are stored as 16-bit values, so coordinates outside -32768..32767 would wrap.
  const int16_t cell[2] = {int16_t(x), int16_t(z)};
  p = put(p, cell, 4);
  const float h[4] = {h00, h10, h01, h11};
  p = put(p, h, 16);
  // Each of the three low bits fills one whole byte, which reads as 0 or 1 in the shader: variant
  // 5 gives 0x00FF00FF. Higher bits are ignored.
  const u32 mask = (variant & 1 ? 0xFFu : 0u) | (variant & 2 ? 0xFF00u : 0u) | (variant & 4 ? 0xFF0000u : 0u);
  put_u32(p, mask);
}
