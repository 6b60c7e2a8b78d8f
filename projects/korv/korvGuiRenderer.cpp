#include "korv/korvGuiRenderer.h"

#include <cmath>

#include "korv/d3d_device.h"
#include "korv/font.h"

KorvGuiRenderer korv_gui_renderer;
IGuiRenderer* gui_renderer = &korv_gui_renderer;

// Nearest integer, ties to even (the default rounding mode).
static int nearest(float v) { return int(std::lrint(v)); }
static int flip_y(float y) { return screen_height - nearest(y) - 1; }

int KorvGuiRenderer::getWidth() { return screen_width; }
int KorvGuiRenderer::getHeight() { return screen_height; }
int KorvGuiRenderer::getFontHeight() { return font_height; }

void KorvGuiRenderer::fillRect(float x0, float y0, float x1, float y1, u32 colour) {
  fill_rect(nearest(x0), flip_y(y0), nearest(x1), flip_y(y1), colour);
}

void KorvGuiRenderer::frameRect(float x0, float y0, float x1, float y1, u32 colour) {
  frame_rect(nearest(x0), flip_y(y0), nearest(x1), flip_y(y1), colour);
}

// The caller's spacing and scale (the overlays') are left as they were.
static void gui_text_state(int scale) {
  push_text_state();
  line_spacing = 0;
  char_spacing = 0;
  text_scale = scale;
}

void KorvGuiRenderer::drawText(const char* text, int len, float x, float y, int hAlign, int vAlign, u32 colour,
                               int scale) {
  gui_text_state(scale);
  // The text API counts the vertical alignment in its own upward y.
  draw_text(text, len, nearest(x), flip_y(y), hAlign, -vAlign, colour);
  pop_text_state();
}

void KorvGuiRenderer::measureText(const char* text, int len, float* w, float* h, int scale) {
  gui_text_state(scale);
  int iw = 0, ih = 0;
  measure_text(text, len, &iw, &ih);
  *w = float(iw);
  *h = float(ih);
  pop_text_state();
}
