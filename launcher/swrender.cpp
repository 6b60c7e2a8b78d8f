#include "launcher/swrender.h"

#include <cmath>
#include <cstring>

#include "korv/input.h"  // screen_width, screen_height: the launcher's pixel-buffer size
#include "korv/log.h"
#include "korv/tga.h"

// Arithmetic shift of the word read as signed, as the packed blend expects.
static u32 sar8(u32 v)
{
    return u32(int32_t(v) >> 8);
}

// The channel differences times alpha do not fit a signed word, so the sums wrap in unsigned arithmetic;
// the bits are those of the two's-complement form.
u32 sw_blend(u32 src, u32 dst)
{
    u32 a = src >> 24;
    u32 c = ((src & 0xff00ff) - (dst & 0xff00ff)) * a + 0x800080;
    c = (sar8(c) & 0xff00ff) + c;
    c = sar8(c);
    u32 redBlue = (c + (dst & 0xff00ff)) & 0xff00ff;
    u32 g = ((src & 0xff00) - (dst & 0xff00)) * a + 0x8000;
    g = sar8(sar8(g) + g);
    u32 green = (g + (dst & 0xff00)) & 0xff00;
    return redBlue | green;
}

// Ties to even; out-of-range values are clamped first, so the conversion stays defined.
static int nearest(float v)
{
    const float LIMIT = 16777216.0f;
    if (!(v > -LIMIT))
        v = -LIMIT;
    if (v > LIMIT)
        v = LIMIT;
    return int(lrintf(v));
}

static u32 modulate(u32 texel, u32 colour)
{
    u32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        u32 t = (texel >> shift) & 0xff, c = (colour >> shift) & 0xff;
        out |= ((t * (c + 1)) >> 8) << shift;
    }
    return out;
}

SoftwareGuiRenderer::~SoftwareGuiRenderer()
{
    for (int i = 0; i < fonts.size(); i++)
        delete fonts[i];
}

int SoftwareGuiRenderer::getWidth()
{
    return screen_width;
}

int SoftwareGuiRenderer::getHeight()
{
    return screen_height;
}

int SoftwareGuiRenderer::getFontHeight()
{
    return curFont ? curFont->cellHeight : 8;
}

void SoftwareGuiRenderer::setFont(SoftwareFont* font)
{
    curFont = font;
}

void SoftwareGuiRenderer::setBuffer(u32* pixels_, int pitch_, int width_, int height_)
{
    pixels = pixels_;
    pitch = pitch_;
    width = width_;
    height = height_;
}

void SoftwareGuiRenderer::clear(u32 colour)
{
    u32* buffer = pixels;
    ASSERT(buffer);
    for (int y = 0; y < height; y++) {
        u32* p = row(y);
        for (int x = 0; x < width; x++)
            p[x] = colour;
    }
}

// Pixels x0 <= x < x1 of row y, clipped to the buffer.
void SoftwareGuiRenderer::blendSpan(int x0, int x1, int y, u32 colour)
{
    if (y < 0 || y >= height)
        return;
    if (x0 < 0)
        x0 = 0;
    if (x1 > width)
        x1 = width;
    u32* p = row(y);
    for (int x = x0; x < x1; x++)
        p[x] = sw_blend(colour, p[x]);
}

void SoftwareGuiRenderer::fillRect(float x0, float y0, float x1, float y1, u32 colour)
{
    u32* buffer = pixels;
    ASSERT(buffer);
    int left = nearest(x0), top = nearest(y0), right = nearest(x1), bottom = nearest(y1);
    if (top < 0)
        top = 0;
    if (bottom > height)
        bottom = height;
    for (int y = top; y < bottom; y++)
        blendSpan(left, right, y, colour);
}

// Both ends included. A rectangle one row or one column thin blends that row or column once; an inverted
// one draws nothing.
void SoftwareGuiRenderer::frameRect(float x0, float y0, float x1, float y1, u32 colour)
{
    u32* buffer = pixels;
    ASSERT(buffer);
    int left = nearest(x0), top = nearest(y0), right = nearest(x1), bottom = nearest(y1);
    if (right < left || bottom < top)
        return;
    blendSpan(left, right + 1, top, colour);
    if (bottom != top)
        blendSpan(left, right + 1, bottom, colour);
    for (int y = top + 1; y < bottom; y++) {
        blendSpan(left, left + 1, y, colour);
        if (right != left)
            blendSpan(right, right + 1, y, colour);
    }
}

void SoftwareGuiRenderer::measureText(const char* text, int len, float* w, float* h, int scale)
{
    ASSERT(curFont);
    if (!text)
        text = "";
    if (len < 0)
        len = int(strlen(text));
    int widest = 0, total = 0, line = 0, lineChars = 0;
    for (int i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            if (line > widest)
                widest = line;
            total += scale * curFont->cellHeight;
            line = lineChars = 0;
            continue;
        }
        const SoftwareFont::Glyph& g = curFont->glyphs[c];
        line += scale * (g.right - g.left + 1);
        lineChars++;
    }
    if (lineChars > 0) {
        if (line > widest)
            widest = line;
        total += scale * curFont->cellHeight;
    }
    *w = float(widest);
    *h = float(total);
}

// Each texel covers scale x scale pixels; clipping keeps the texel and block phase.
void SoftwareGuiRenderer::drawGlyph(const SoftwareFont::Glyph& g, int x, int y, u32 colour, int scale)
{
    if (scale <= 0)
        return;
    const SoftwareFont* font = curFont;
    long long x1 = x + (long long)(g.right - g.left) * scale, y1 = y + (long long)(g.bottom - g.top) * scale;
    int px0 = x < 0 ? 0 : x, py0 = y < 0 ? 0 : y;
    int px1 = x1 > width ? width : int(x1), py1 = y1 > height ? height : int(y1);
    for (int py = py0; py < py1; py++) {
        // The glyph's top row on screen is the image row just below its bottom edge (rows are bottom-up).
        const u32* texels = &font->pixels[(g.bottom - 1 - (py - y) / scale) * font->width];
        u32* p = row(py);
        for (int px = px0; px < px1; px++)
            p[px] = sw_blend(modulate(texels[g.left + (px - x) / scale], colour), p[px]);
    }
}

void SoftwareGuiRenderer::drawText(const char* text, int len, float x, float y, int hAlign, int vAlign,
                                   u32 colour, int scale)
{
    u32* buffer = pixels;
    ASSERT(buffer);
    ASSERT(curFont);
    if (!text)
        text = "";
    if (len < 0)
        len = int(strlen(text));
    float w, h;
    measureText(text, len, &w, &h, scale);
    int x0 = nearest(x) - nearest(w) * (hAlign + 1) / 2;
    int y0 = nearest(y) - nearest(h) * (vAlign + 1) / 2;
    u32 shadow = ((colour >> 24) >> 1) << 24;
    int cx = x0, cy = y0;
    for (int i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            cx = x0;
            cy += scale * curFont->cellHeight;
            continue;
        }
        const SoftwareFont::Glyph& g = curFont->glyphs[c];
        if (c != 0 && c != ' ') {
            drawGlyph(g, cx + 1, cy + 1, shadow, scale);
            drawGlyph(g, cx, cy, colour, scale);
        }
        cx += scale * (g.right - g.left + 1);
    }
}

SoftwareFont* SoftwareGuiRenderer::loadFont(const char* file)
{
    SoftwareFont* font = new SoftwareFont;
    if (!load_tga(file, &font->width, &font->height, &font->pixels))
        fatal_error("can't load font from %s", file);
    // Also guards the divisions below and the layout's scale, which divides by the cell height.
    if (font->width % 16 || font->height % 16 || font->width == 0 || font->height == 0)
        fatal_error("expected 16x16 font grid in %s, got %dx%d image", file, font->width, font->height);
    int cellW = font->width / 16, cellH = font->height / 16;
    font->cellHeight = cellH;
    for (int i = 0; i < 256; i++) {
        int c0 = (i % 16) * cellW, y0 = (15 - i / 16) * cellH;
        int left = -1, right = -1;
        for (int col = c0; col < c0 + cellW; col++) {
            bool inked = false;
            for (int r = y0; r < y0 + cellH && !inked; r++)
                inked = (font->pixels[r * font->width + col] >> 24) != 0;
            if (inked) {
                if (left < 0)
                    left = col;
                right = col;
            }
        }
        if (left < 0) {
            left = c0;
            right = c0 + cellW / 2;
        }
        font->glyphs[i] = {left, y0, right + 1, y0 + cellH};
    }
    fonts.push(font);
    return font;
}
