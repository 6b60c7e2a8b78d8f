#pragma once
// Lattice noises of world generation, all sharing one permutation table that every generation refills from
// game_rnd: 1D gradient noise, tiling 2D gradient noise and its octave sum, and cellular noise over one
// jittered feature point per lattice cell. Every function is pure in its arguments and the tables.
#include "misc/qz_types.h"

extern u8 noise_perm[512];       // a permutation of 0..255, repeated in 256..511
extern float noise_jitter[512];  // 256 feature points {jx, jz} in [0, 1]
extern const float noise_grad2[8][2];

// Refills noise_perm and noise_jitter: 1024 swap draws, then 512 uniform draws.
void hm_noise_init();

inline int perm_hash(int a, int b) { return noise_perm[(a & 255) + noise_perm[b & 255]]; }
// +-1 .. +-8.
inline int noise_grad1(int i) {
  int p = noise_perm[i & 255];
  int g = (p & 7) + 1;
  return (p & 8) ? -g : g;
}

float noise1d(float x);
// Tiles with the period (a power of two; indices wrap with (period - 1) & 255) in both directions.
float noise2d(int period, float x, float z);
// Octaves of noise2d; period and coordinates double from octave to octave (x = 2x + 0.5).
float fbm2d(int period, int octaves, float x, float z, float gain);
// noise1d(x) + gain * noise1d(2x + 0.5) + gain^2 * ...
float noise1d_octaves(int octaves, float x, float gain);

// The nine feature points around (x, z), rows iz-1..iz+1 and columns ix-1..ix+1: offs 18 floats
// (feature - position), ids 9 ints ((cz & m) << 16 | (cx & m)); either may be null.
void cell_points(int bits, float* offs, float x, float z, int* ids);
// The four nearest feature points in ascending squared distance (ties keep the visiting order): dist 4
// floats, ids 4 ints, offs 8 floats; each may be null.
void cellular_noise(int bits, float* dist, float x, float z, int* ids, float* offs);
