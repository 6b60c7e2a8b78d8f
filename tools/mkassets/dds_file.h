#pragma once
// DDS files of A8R8G8B8 images with their whole box-filtered mip chain, the form the game's texture loader
// reads.
#include <vector>

#include "misc/qz_types.h"

// Level 0 given as rows top to bottom of 0xAARRGGBB; each further level averages 2 x 2 texels per channel
// (a side of 1 stays 1) down to 1 x 1.
std::vector<u8> make_argb_dds(std::vector<u32> level, int width, int height);
