#pragma once
// The bitmap font image both programs read as "font.tga": a 16 x 16 grid of FONT_CELL_W x FONT_CELL_H
// cells, code c in column c % 16 and picture row c / 16 from the top. Ink is in alpha (RGB white), so a
// texel times the text colour gives the text colour; cells of codes without a glyph stay transparent.
#include <string>
#include <vector>

#include "misc/qz_types.h"

enum {
  FONT_CELL_W = 12,
  FONT_CELL_H = 16,
  FONT_IMAGE_W = 16 * FONT_CELL_W,
  FONT_IMAGE_H = 16 * FONT_CELL_H,
};

struct FontImage {
  int width = 0, height = 0;
  std::vector<u32> pixels;  // 0xAARRGGBB, rows top to bottom
};

// Rasterises the TrueType font given as file contents. False, with the reason in error, when the data
// is not a font stb_truetype can read.
[[nodiscard]] bool make_font_image(const std::vector<unsigned char>& ttf, FontImage* out, std::string* error);

// The asset kind "font": mkassets font <font.ttf> <out.tga>.
int run_font_asset(int argc, char** argv);
