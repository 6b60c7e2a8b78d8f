#pragma once
// The bitmap font (font.tga, a 16 x 16 grid of glyph cells) and the one batcher of screen-space quads that
// all 2D output goes through: text, solid rectangles and the loading screen. Coordinates are whole pixels
// with the origin at the bottom-left corner and y upwards.
#include <cstdint>

#include "cont/qz_dynArray.h"
#include "misc/qz_types.h"

// A glyph's texels in the stored image: columns trimmed to the ink, rows the full cell.
struct Glyph {
  int left, top, right, bottom;  // right and bottom exclusive
};

// 12 bytes: the vertex of font.sh.
struct FontVertex {
  int16_t x, y;  // pixels
  u32 color;  // 0xAARRGGBB
  int16_t u, v;  // texels of the font image; both -1 for an untextured quad
};
static_assert(sizeof(FontVertex) == 12, "the vertex layout of font.sh");

constexpr int FONT_VB_SIZE = 0x12000;
constexpr int FONT_MAX_QUADS = FONT_VB_SIZE / (6 * int(sizeof(FontVertex)));  // 1,024

struct TextState {
  int line_spacing;  // extra pixels between lines
  int char_spacing;  // extra pixels after each character
  int scale;         // glyph magnification, at least 1
  void save();
  void apply() const;
};

extern int font_height;  // the cell height in pixels (image height / 16)
extern int line_spacing;
extern int char_spacing;
extern int text_scale;
extern Glyph glyphs[256];
extern DynArray<TextState> text_state_stack;

// Reads font.tga from the program directory and creates the texture, declaration, shader and buffer;
// fatal on any failure.
void font_init();
void font_close();
// text_scale from the screen height after a device reset.
void font_update_scale();

// Builds the glyph table of an image whose rows are in stored order (cell width = width / 16).
void build_glyphs(const u32* pixels, int width, int height, Glyph out[256]);

void font_begin();
void font_end();
// text null is empty; len < 0 runs to the NUL. hAlign -1/0/+1 puts x at the left edge, centre or right
// edge; vAlign -1/0/+1 puts y at the block's bottom, middle or top.
void draw_text(const char* text, int len, int x, int y, int hAlign, int vAlign, u32 color);
void measure_text(const char* text, int len, int* width, int* height);
void fill_rect(int x0, int y0, int x1, int y1, u32 color);
void frame_rect(int x0, int y0, int x1, int y1, u32 color);
void push_text_state();
void pop_text_state();

// The loading screen (message and progress of loading.h), drawn inside the scene of present_loading_screen.
void draw_loading_screen();
