/*
 * Loads a glyph grid into a texture and turns text and rectangles into coloured quads in one
 * locked vertex buffer. font_init must run first; drawing then goes between font_begin, which sets
 * the state and locks the buffer, and font_end, which draws what is left. draw_text and fill_rect
 * both end in quad, which flushes a full buffer by itself. vbPtr doubles as the mark of an open
 * batch, and the layout globals line_spacing, char_spacing and text_scale apply to measuring and
 * drawing alike.
 */
#include "korv/font.h"

#include <cmath>
#include <cstring>

#include "korv/d3d_device.h"
#include "korv/d3d_game.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/loading.h"
#include "korv/log.h"
#include "korv/tga.h"
#include "misc/qz_utils.h"

int font_height = 0;
int line_spacing = 0;
int char_spacing = 0;
int text_scale = 1;
Glyph glyphs[256];
DynArray<TextState> text_state_stack;

static Texture* font_texture = nullptr;
static Shader* font_shader = nullptr;
static IDirect3DVertexDeclaration9* font_decl = nullptr;
static VertexBuffer* font_vb = nullptr;
static FontVertex* vbPtr = nullptr;  // the locked buffer while a batch is open
static int quad_count = 0;           // quads written since the last draw
static float inv_tex_width = 0.0f, inv_tex_height = 0.0f;

// The members line_spacing and char_spacing hide the globals of the same name, so :: marks the
// global side here and in apply.
void TextState::save() {
  line_spacing = ::line_spacing;
  char_spacing = ::char_spacing;
  scale = text_scale;
}

void TextState::apply() const {
  ::line_spacing = line_spacing;
  ::char_spacing = char_spacing;
  text_scale = scale;
}

void push_text_state() { text_state_stack.push().save(); }

void pop_text_state() {
  text_state_stack.last().apply();  // asserts "num>0"
  text_state_stack.pop();
}

// Aims at 30 or more text rows on the screen: with 16-pixel cells, 1080 / 480 gives 2. Small
// screens, and a font not loaded yet, get 1.
static int scale_for_screen() {
  const int s = font_height > 0 ? screen_height / (font_height * 30) : 1;
  return s < 1 ? 1 : s;
}

// Replaces the current scale only; states already pushed keep the old one and bring it back when
// popped.
void font_update_scale() {
  text_scale = scale_for_screen();
  log_line("font scale: %d", text_scale);
}

void build_glyphs(const u32* pixels, int width, int height, Glyph out[256]) {
  const int cw = width / 16, ch = height / 16;
  // A column counts as inked when a pixel of it within the cell has a non-zero alpha byte.
  auto inked = [&](int x, int top) {
    for (int y = top; y < top + ch; y++)
      if (pixels[y * width + x] >> 24) return true;
    return false;
  };
  for (int c = 0; c < 256; c++) {
    // Character rows run against the stored rows. With 16 x 16 cells, 'A' (65) is column 1, row 4,
    // so x0 is 16 and top is (15 - 4) * 16 = 176.
    const int x0 = (c % 16) * cw, top = (15 - c / 16) * ch;
    Glyph& g = out[c];
    g.top = top;
    g.bottom = top + ch;
    int left = x0;
    while (left < x0 + cw && !inked(left, top)) left++;
    // An empty cell, such as the space, has no ink to trim to, so it gets a little over half the
    // cell width: 9 of 16 columns.
    if (left == x0 + cw) {
      g.left = x0;
      g.right = x0 + cw / 2 + 1;
      continue;
    }
    // This scan needs no bound: the column at left is known to be inked and stops it.
    int right = x0 + cw;
    while (!inked(right - 1, top)) right--;
    g.left = left;
    g.right = right;
  }
}

void font_init() {
  int w = 0, h = 0;
  DynArray<u32> pixels;
  if (!load_tga("font.tga", &w, &h, &pixels)) fatal_error("can't load font.tga");
  if (w % 16 || h % 16) fatal_error("expected 16x16 font grid in font.tga, got %dx%d image", w, h);
  font_height = h / 16;
  inv_tex_width = 1.0f / float(w);
  inv_tex_height = 1.0f / float(h);
  font_update_scale();
  build_glyphs(pixels.data(), w, h, glyphs);

  font_texture = create_managed_texture(w, h);
  if (!font_texture) fatal_error("can't create font texture");
  int pitch = 0;
  u8* ptr = static_cast<u8*>(lock_texture(font_texture, &pitch, true));
  ASSERT(ptr);
  // Copied row by row because the texture's pitch may be larger than the w * 4 bytes of an image
  // row.
  for (int y = 0; y < h; y++) std::memcpy(ptr + y * pitch, pixels.data() + y * w, size_t(w) * 4);
  unlock_texture(font_texture);

  static const VsdElement layout[] = {{0, 0, VT_SHORT2, VU_POSITION, 0},
                                      {4, 0, VT_COLOR, VU_COLOR, 0},
                                      {8, 0, VT_SHORT2, VU_TEXCOORD, 0},
                                      VSD_END_ELEMENT};
  font_decl = create_vdecl(layout);
  font_shader = create_shader("font.sh", nullptr);
  font_vb = create_vb(FONT_VB_SIZE, 0);
  if (!font_vb) fatal_error("can't create font vertex buffer");
  // From now on progress reports can be drawn.
  set_loading_screen_presenter(present_loading_screen);
}

void font_close() {
  // Cleared before the releases, so that a progress report can't draw with resources that are
  // gone.
  set_loading_screen_presenter(nullptr);
  if (font_vb) release_vb(font_vb);
  if (font_shader) release_shader(font_shader);
  if (font_texture) release_texture(font_texture);
  font_vb = nullptr;
  font_shader = nullptr;
  font_texture = nullptr;
  font_decl = nullptr;  // owned by the declaration cache
}

static void lock_batch() {
  vbPtr = static_cast<FontVertex*>(lock_vb(font_vb, 0, 0));
  ASSERT(vbPtr);
  quad_count = 0;
}

void font_begin() {
  // Batches don't nest: a second font_begin would lock the buffer while it is still being filled.
  ASSERT(!vbPtr);
  set_vdecl(font_decl);
  set_vb(0, font_vb, 0, sizeof(FontVertex));
  set_shader(font_shader);
  set_texture(0, font_texture);
  set_tex_filter(0, false);
  const float w = float(screen_width), h = float(screen_height);
  // Scale, then offset, from pixels to clip space: x = 0 lands near -1 and x = screen_width near
  // +1, and y grows upwards in both.
  const float c16[4] = {2.0f / w, 2.0f / h, -1.0f - 0.5f / w, 0.5f / h - 1.0f};
  // Vertices carry whole texels in 16 bits; these factors bring them to the 0..1 range of texture
  // coordinates.
  const float c17[4] = {inv_tex_width, inv_tex_height, 0.0f, 0.0f};
  set_vs_consts(16, c16, 1);
  set_vs_consts(17, c17, 1);
  set_cull(false);
  set_ztest(false);
  set_zwrite(false);
  set_blend_alpha();
  set_alpha_test(1);
  lock_batch();
}

// Draws the pending quads; the buffer is locked again unless the batch ends.
static void flush(bool relock) {
  ASSERT(vbPtr);
  // The buffer has to be unlocked before it is drawn from. With no quads pending nothing happens
  // and it stays locked, which font_end allows for.
  if (quad_count > 0) {
    unlock_vb(font_vb);
    vbPtr = nullptr;
    draw_prim(D3DPT_TRIANGLELIST, 0, 2 * quad_count);
    quad_count = 0;
    if (relock) lock_batch();
  }
}

void font_end() {
  flush(false);
  if (vbPtr) unlock_vb(font_vb);  // nothing was pending
  vbPtr = nullptr;
  // These are fixed values, not the state found by font_begin; a caller that had set others must
  // set them again.
  set_cull(true);
  set_ztest(true);
  set_zwrite(true);
  set_blend_off();
  set_alpha_test(0);
  set_tex_filter(0, true);
}

static void quad(int x0, int y0, int x1, int y1, int s0, int t0, int s1, int t1, u32 color) {
  ASSERT(vbPtr);
  // Flushed before the write position is worked out, since locking again may give another vbPtr
  // and restarts quad_count at 0.
  if (quad_count == FONT_MAX_QUADS) flush(true);
  // Six vertices make two triangles, as no index buffer is used. Positions are narrowed to 16
  // bits, so coordinates must stay within -32768..32767.
  FontVertex* v = vbPtr + 6 * quad_count;
  auto put = [color](FontVertex* p, int x, int y, int s, int t) {
    *p = FontVertex{int16_t(x), int16_t(y), color, int16_t(s), int16_t(t)};
  };
  put(v + 0, x0, y0, s0, t0);
  put(v + 1, x1, y0, s1, t0);
  put(v + 2, x1, y1, s1, t1);
  put(v + 3, x0, y0, s0, t0);
  put(v + 4, x1, y1, s1, t1);
  put(v + 5, x0, y1, s0, t1);
  quad_count++;
}

static int text_length(const char* text, int len) {
  if (!text) return 0;
  return len < 0 ? int(std::strlen(text)) : len;
}

// Glyphs are indexed by the byte value: char is signed here.
static const Glyph& glyph_of(char c) { return glyphs[static_cast<unsigned char>(c)]; }

// The extra 1 is a gap of one font pixel, scaled with the glyph: a glyph 7 wide at scale 2 with
// char_spacing 1 advances 2 * 8 + 1 = 17.
static int advance(const Glyph& g) { return text_scale * (g.right - g.left + 1) + char_spacing; }

void measure_text(const char* text, int len, int* width, int* height) {
  len = text_length(text, len);
  int w = 0, h = 0, line = 0;
  for (int i = 0; i < len; i++) {
    if (text[i] == '\n') {
      h += text_scale * font_height + line_spacing;
      if (line > w) w = line;
      line = 0;
    } else {
      line += advance(glyph_of(text[i]));
    }
  }
  if (line > w) w = line;
  // An empty last line adds no height. With 16-pixel lines and line_spacing 2, "A\nB" is 16 + 2 +
  // 16 = 34 high and "A\n" is 18.
  if (line > 0) h += text_scale * font_height;
  *width = w;
  *height = h;
}

void draw_text(const char* text, int len, int x, int y, int hAlign, int vAlign, u32 color) {
  len = text_length(text, len);
  int w = 0, h = 0;
  measure_text(text, len, &w, &h);
  // The factor hAlign + 1 is 0, 1 or 2, so the start moves left by nothing, half the width or all
  // of it. Every line starts here: the block is aligned, not each line.
  const int startX = x - (hAlign + 1) * w / 2;
  int cx = startX;
  // The lower edge of the first line; later lines step down from it. For two 16-pixel lines
  // without line_spacing, y = 100 and vAlign 1 give 100 + 32 - 32 - 16 = 84, then 68.
  int bottom = y + line_spacing + h - h * (vAlign + 1) / 2 - text_scale * font_height;
  // Black with half the text's alpha: 0xffffffff gives 0x7f000000. The mask also drops the colour
  // bit shifted into the alpha byte.
  const u32 shadow = (color >> 1) & 0x7f000000u;
  for (int i = 0; i < len; i++) {
    const char c = text[i];
    if (c == '\n') {
      bottom -= text_scale * font_height + line_spacing;
      cx = startX;
      continue;
    }
    const Glyph& g = glyph_of(c);
    if (c != ' ' && c != 0) {
      const int x1 = cx + text_scale * (g.right - g.left), y1 = bottom + text_scale * (g.bottom - g.top);
      // The shadow goes in first so that the glyph covers it, one pixel right and down at any
      // scale. A visible character thus takes two quads of the batch.
      quad(cx + 1, bottom - 1, x1 + 1, y1 - 1, g.left, g.top, g.right, g.bottom, shadow);
      quad(cx, bottom, x1, y1, g.left, g.top, g.right, g.bottom, color);
    }
    cx += advance(g);
  }
}

// Shares the batch with text, so rectangles and glyphs overlap in the order of the calls; like
// text, it needs an open batch.
void fill_rect(int x0, int y0, int x1, int y1, u32 color) { quad(x0, y0, x1, y1, -1, -1, -1, -1, color); }

void frame_rect(int x0, int y0, int x1, int y1, u32 color) {
  fill_rect(x0, y0, x0 + 1, y1, color);
  fill_rect(x1, y0, x1 + 1, y1, color);
  fill_rect(x0, y0, x1 + 1, y0 + 1, color);
  fill_rect(x0 + 1, y1, x1, y1 + 1, color);
}

void draw_loading_screen() {
  const int w = screen_width, h = screen_height;
  const float progress = loading_screen_progress();
  set_back_buffer_target();
  clear_color(0xff000a28);
  font_begin();
  draw_text(loading_screen_message(), -1, w / 2, h / 4, 0, 0, 0xffffffff);
  // A negative progress means there is no bar to show, just the message.
  if (progress >= 0.0f) {
    // The bar hangs below the message by three text heights and is half of that high. On 1280 x
    // 720 with 16-pixel text at scale 1 it spans x 480 to 800 and y 132 to 156, under a message
    // centred on y = 180.
    const int c = 3 * text_scale * font_height;
    const int left = (w - w / 4) / 2, bottom = h / 4 - c, top = bottom + c / 2;
    fill_rect(left, bottom, left + w / 4, top, 0xff000000);
    fill_rect(left, bottom, left + int(std::lrint(float(w / 4) * progress)), top, 0xff32960a);
  }
  font_end();
}
