#pragma once
// Writers of whole-map material columns. Nothing in the game's flow calls them; they belong to the world's
// toolset beside the grid erosions.
#include "world/materialColumn.h"

// Adds fbm2d noise (x 0.286 + 0.5, clamped below at 0, scaled to [min_ht, max_ht]) to hm_height, and the
// same amount of layerType material to each column (LT_NONE: columns unchanged).
void hm_noise_layer(int layerType, int tile, float minHt, float maxHt, int octaves, float gain);
// Up to six strata of 50 units per column, type 0 at the bottom, reaching from height -200 to the surface.
void hm_strata_layers();
// Every column: type 0 (100 units) at the bottom, type 2 (70) above, type 1 (50) on top.
void hm_fill_material();
