/*
 * Sorts shadow spheres into screen tiles as they are added. Each add projects the region the
 * shadow may reach, turns it into a clamped tile rectangle and appends the sphere to the chain of
 * each tile inside. The chains link blocks by index in arrays shared by the tiles, so tiles and
 * arrays are reset together, and that reset must come before the first add.
 */
#include "game/shadows.h"
#include <cmath>

ShadowTile shadow_tiles[SHADOW_TILES_Y][SHADOW_TILES_X];
DynArray<ShadowBlock> shadow_blocks;
DynArray<int> shadow_block_next;
DynArray<float4> shadow_spheres;

void shadows_begin_frame() {
  shadow_spheres.clear();
  // A zeroed tile would claim block 0 with room left; last = -1 makes the first sphere open a
  // block.
  for (auto& row : shadow_tiles)
    for (ShadowTile& t : row) t = ShadowTile{-1, -1, 0, 0};
  shadow_blocks.clear();
  shadow_block_next.clear();
}

// The tile column or row of a screen coordinate, truncated towards zero; the value is held to a range that
// every later clamp covers, so far-off or degenerate rectangles cannot overflow the conversion.
static int tile_coord(float v, float scale) {
  float t = (v + 1.0f) * scale;
  if (t > 1000.0f) t = 1000.0f;
  if (t < -1000.0f) t = -1000.0f;
  return int(t);
}

static void bin_sphere(ShadowTile& tile, const float4& sphere) {
  if (tile.last >= 0 && tile.fill < SHADOW_BLOCK_SPHERES) {
    shadow_blocks[tile.last].spheres[tile.fill++] = sphere;
    return;
  }
  // Both arrays grow together, so b indexes the block and its link. A tile's ninth sphere finds
  // fill 8, opens a block, links it behind the old one and leaves full 1, fill 1.
  const int b = shadow_blocks.size();
  shadow_blocks.push().spheres[0] = sphere;
  shadow_block_next.push(-1);
  if (tile.last >= 0) {
    shadow_block_next[tile.last] = b;
    tile.full++;
  } else {
    tile.first = b;
  }
  tile.last = b;
  tile.fill = 1;
}

void add_shadow_sphere(float4 centre, float r) {
  const float4 sphere(centre.getX(), centre.getY(), centre.getZ(), r);
  shadow_spheres.push(sphere);

  // The zero w keeps the centre's own w through the subtraction below.
  const float4 sun(sun_dir_blend.getX(), sun_dir_blend.getY(), sun_dir_blend.getZ(), 0.0f);
  const float4 p = centre - sun * (3.0f * r);
  const float4 c = view_proj.transform(p);
  const float4 e = view_proj_extent * (5.0f * r);
  const float4 hi = c + e, lo = c - e;
  const float w = hi.getW();
  // Comparisons with NaN are false, so degenerate spheres pass this test and are stopped by the
  // next one.
  if (hi.getX() < -w || hi.getY() < -w || hi.getZ() < 0.0f || lo.getX() > w || lo.getY() > w || lo.getZ() > w)
    return;
  // A degenerate sphere (NaN anywhere) covers no tile.
  if (movemask(c == c) != 15 || movemask(e == e) != 15) return;

  const float4 mid = c / std::fmax(c.getW(), 0.1f);
  // Dividing by the nearest w, held to at least 0.1, overestimates the size rather than missing
  // tiles.
  const float4 half = e / std::fmax(lo.getW(), 0.1f);
  // Device x 0 gives (0 + 1) * 8 = column 8; x 1 gives 16, which the clamp below turns into 15.
  int tx0 = tile_coord(mid.getX() - half.getX(), 8.0f), tx1 = tile_coord(mid.getX() + half.getX(), 8.0f);
  int ty0 = tile_coord(mid.getY() - half.getY(), 4.5f), ty1 = tile_coord(mid.getY() + half.getY(), 4.5f);
  if (tx0 < 0) tx0 = 0;
  if (ty0 < 0) ty0 = 0;
  if (tx1 > SHADOW_TILES_X - 1) tx1 = SHADOW_TILES_X - 1;
  if (ty1 > SHADOW_TILES_Y - 1) ty1 = SHADOW_TILES_Y - 1;
  for (int ty = ty0; ty <= ty1; ty++)
    for (int tx = tx0; tx <= tx1; tx++) bin_sphere(shadow_tiles[ty][tx], sphere);
}
