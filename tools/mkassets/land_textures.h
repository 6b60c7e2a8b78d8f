#pragma once
// The land's textures, 256 x 256 A8R8G8B8 DDS files with their nine levels, seamless so that their tiling
// (a period dividing the world's 256 cells) shows no seam where the world wraps:
//   "detail.dds": grey detail of mean about 0.5 in rgb (colour x 2 x detail keeps the brightness), a second
//                 finer octave in alpha;
//   "foam.dds":   white bubbles on black, the density in every channel.
#include <vector>

#include "misc/qz_types.h"

constexpr int LAND_TEX_SIZE = 256;

// Level 0, rows top to bottom, 0xAARRGGBB.
std::vector<u32> make_detail_image();
std::vector<u32> make_foam_image();

// The asset kind "landtex": mkassets landtex <out folder>.
int run_land_textures_asset(int argc, char** argv);
