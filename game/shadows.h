#pragma once
// Sphere shadows: the frame's list of shadow spheres and their binning into the 16 x 9
// screen tiles (x left to right, y bottom to top in device coordinates). Each tile chains blocks of eight
// spheres in one shared array. Drawing multiplies each tile's shadows into the current target in one
// instance per block of eight and at most three more for the rest (4, 2, 1 spheres).
#include "cont/qz_dynArray.h"
#include "core/math.h"

constexpr int SHADOW_TILES_X = 16;
constexpr int SHADOW_TILES_Y = 9;
constexpr int SHADOW_BLOCK_SPHERES = 8;

struct ShadowTile {
  int first;  // first block, -1 when none
  int last;   // last block, -1 when none
  int full;   // blocks before the last one (all full)
  int fill;   // spheres in the last block, 1..8 (0 when none)
};

struct ShadowBlock {
  float4 spheres[SHADOW_BLOCK_SPHERES];  // (x, y, z, radius) in world coordinates
};

extern ShadowTile shadow_tiles[SHADOW_TILES_Y][SHADOW_TILES_X];
extern DynArray<ShadowBlock> shadow_blocks;
extern DynArray<int> shadow_block_next;  // per block, the next block of its tile; -1 ends the chain
extern DynArray<float4> shadow_spheres;  // every sphere added this frame, in order

// The frame's view, read when the spheres are binned: view_proj and view_proj_extent (the clip-space size of
// a unit sphere, per lane) from the frame, sun_dir_blend from the sky.
extern float4x4 view_proj;
extern float4 view_proj_extent;
extern float4 sun_dir_blend;

// Empties the sphere list, the tiles and the blocks (capacity is kept from frame to frame).
void shadows_begin_frame();
// Records one sphere and bins the region its shadow may reach: the sphere moved 3 r away from the sun with
// five times its radius. Spheres off screen or behind the camera are listed but binned nowhere.
void add_shadow_sphere(float4 centre, float radius);

// The declarations, buffers and the four shader variants (high quality only).
void shadows_init();
// Clears the current target to white and multiplies the shadows of every tile into it.
void shadows_render();
// Crosses at every sphere and at the centre of the region its shadow may reach.
void shadows_draw_debug();
