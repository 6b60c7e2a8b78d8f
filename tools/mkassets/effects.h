#pragma once
// The effects texture "effects.dds": 256 x 64 A8R8G8B8 with its nine levels. The upper half (v 0 to 0.5) is
// the trail strip, repeating in u, brightest along the middle of the strip; the lower left 32 x 32 texels
// (u 0 to 0.125, v 0.5 to 1) are the round glow of a trail's head; the rest is black (drawn additively).
#include <vector>

#include "misc/qz_types.h"

constexpr int EFFECTS_W = 256, EFFECTS_H = 64;

// Level 0, rows top to bottom, 0xAARRGGBB.
std::vector<u32> make_effects_image();
// The whole DDS file with the box-filtered mip chain.
std::vector<u8> make_effects_dds();

// The asset kind "effects": mkassets effects <out.dds>.
int run_effects_asset(int argc, char** argv);
