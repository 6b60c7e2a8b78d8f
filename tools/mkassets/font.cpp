#include "tools/mkassets/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include "tools/mkassets/asset_io.h"

namespace {

// Ascent plus descent in pixels: leaves a free row at the bottom of the cell, where the renderers put
// the next line without gap.
const float PIXEL_HEIGHT = 15.0f;
// Coverage this faint is dropped: the renderers trim glyphs to their inked columns, and a barely visible
// fringe would widen every letter by a column. From FULL_ALPHA on a texel is solid: text is magnified by
// whole texels, and strokes with soft middles look grainy at two or four times.
const int MIN_ALPHA = 24;
const int FULL_ALPHA = 160;

// Coverage from MIN_ALPHA on, stretched to 1 .. 255.
u32 texel_alpha(int coverage) {
  if (coverage >= FULL_ALPHA) return 255;
  return u32(1 + (coverage - MIN_ALPHA) * 254 / (FULL_ALPHA - MIN_ALPHA));
}

bool has_glyph(int code) { return (code >= 0x21 && code <= 0x7e) || (code >= 0xa1 && code <= 0xff); }

void draw_glyph(const stbtt_fontinfo& font, float scale, int baseline, int code, FontImage* out) {
  int glyph = stbtt_FindGlyphIndex(&font, code);  // Latin-1 codes are their own code points
  if (glyph == 0) return;
  int x0, y0, x1, y1;
  stbtt_GetGlyphBitmapBox(&font, glyph, scale, scale, &x0, &y0, &x1, &y1);
  int w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return;
  std::vector<unsigned char> coverage((size_t)w * h);
  stbtt_MakeGlyphBitmap(&font, coverage.data(), w, h, w, scale, scale, glyph);
  // The renderers keep only the inked columns, so the horizontal place in the cell is free: centred,
  // and cut to the cell when a glyph is wider.
  int left = std::max(0, (FONT_CELL_W - w) / 2);
  int cellX = (code % 16) * FONT_CELL_W, cellY = (code / 16) * FONT_CELL_H;
  for (int gy = 0; gy < h; ++gy) {
    int y = baseline + y0 + gy;
    if (y < 0 || y >= FONT_CELL_H) continue;
    for (int gx = 0; gx < w && left + gx < FONT_CELL_W; ++gx) {
      int a = coverage[(size_t)gy * w + gx];
      if (a < MIN_ALPHA) continue;
      out->pixels[(size_t)(cellY + y) * out->width + cellX + left + gx] = texel_alpha(a) << 24 | 0xffffff;
    }
  }
}

}  // namespace

bool make_font_image(const std::vector<unsigned char>& ttf, FontImage* out, std::string* error) {
  stbtt_fontinfo font;
  int offset = ttf.empty() ? -1 : stbtt_GetFontOffsetForIndex(ttf.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&font, ttf.data(), offset)) {
    *error = "not a TrueType font";
    return false;
  }
  float scale = stbtt_ScaleForPixelHeight(&font, PIXEL_HEIGHT);
  int ascent, descent, lineGap;
  stbtt_GetFontVMetrics(&font, &ascent, &descent, &lineGap);
  int baseline = (int)std::lround(ascent * scale);
  out->width = FONT_IMAGE_W;
  out->height = FONT_IMAGE_H;
  out->pixels.assign((size_t)FONT_IMAGE_W * FONT_IMAGE_H, 0x00ffffff);
  for (int code = 0; code < 256; ++code) {
    if (has_glyph(code)) draw_glyph(font, scale, baseline, code, out);
  }
  return true;
}

int run_font_asset(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: mkassets font <font.ttf> <out.tga>\n");
    return 2;
  }
  std::vector<unsigned char> ttf;
  std::string error;
  FontImage image;
  if (!read_whole_file(argv[0], &ttf, &error) || !make_font_image(ttf, &image, &error)) {
    fprintf(stderr, "mkassets: %s: %s\n", argv[0], error.c_str());
    return 1;
  }
  if (!write_tga_file(argv[1], image.pixels.data(), image.width, image.height, &error)) {
    fprintf(stderr, "mkassets: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
