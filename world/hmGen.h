#pragma once
// World generation: a pure function of game_rnd's state. Every optional step makes its deciding draw whether
// it runs or not.
#include "core/color.h"

// Turns a cleared map (hm_clear) into a world: rock, optional hills, block faults, fault lines and old
// craters, erosion, optional new craters and buildings, recentring, the camera's start, and the copies
// hm_water_prev = hm_water and hm_target_height = hm_height.
void hm_generate();

// (s3, s2, s1, 0) * scale from three uniformSigned draws s1, s2, s3; rnd_vec the same from uniform draws.
float4 rnd_vec_signed(float scale);
float4 rnd_vec(float scale);

// Adds one layer of subdivision noise scaled from [0, 1] to [minHt, maxHt]; recolours every cell from the
// ramp (when not null) and writes the land type (when not -1).
void hm_basic_rock(const ColorRamp* ramp, int landType, float minHt, float maxHt, u8 alpha, float roughness);
// Fills a wrapping 256 x 256 grid by seven levels of quarter-point subdivision (87 376 draws).
void hm_fractal_noise(float* grid, float amplitude, float roughness);
// Paraboloid hills on jittered lattice points; where hills overlap the higher one wins.
void hm_cellular_hills(int tile, float minH, float maxH, float radius);
// Domain-warped blocks of random height with sloped borders.
void hm_block_faults(int tile, int warpTile, float minH, float maxH, float warp, int octaves, float slope);
