#pragma once
// The launcher's GUI renderer: draws into a 32-bit pixel buffer in memory (0xAARRGGBB words, (0, 0) at the
// top-left, rows pitch bytes apart) with alpha blending and a bitmap font read from a TGA image holding a
// 16 x 16 grid of glyph cells (ink in alpha, code c in column c % 16 and picture row c / 16 from the top).
#include "cont/qz_dynArray.h"
#include "korv/gui.h"
#include "misc/qz_types.h"

struct SoftwareFont;

class ISoftwareGuiRenderer : public IGuiRenderer {
public:
    // Fatal when the file cannot be loaded or is not a 16 x 16 grid.
    virtual SoftwareFont* loadFont(const char* file) = 0;
    virtual void setFont(SoftwareFont* font) = 0;
    virtual void setBuffer(u32* pixels, int pitch, int width, int height) = 0;
    virtual void clear(u32 colour) = 0;

protected:
    ~ISoftwareGuiRenderer() {}
};

struct SoftwareFont {
    struct Glyph {
        int left, top, right, bottom;  // texels of the image; right and bottom exclusive
    };
    Glyph glyphs[256];   // per byte code
    int cellHeight;      // the line height at scale 1
    DynArray<u32> pixels;  // rows in file order: row 0 is the bottom row of the picture
    int width, height;
};

class SoftwareGuiRenderer final : public ISoftwareGuiRenderer {
public:
    u32* pixels = nullptr;  // not owned
    int pitch = 0;          // bytes per row
    int width = 0, height = 0;
    DynArray<SoftwareFont*> fonts;  // owned
    SoftwareFont* curFont = nullptr;

    SoftwareGuiRenderer() {}
    SoftwareGuiRenderer(const SoftwareGuiRenderer&) = delete;
    SoftwareGuiRenderer& operator=(const SoftwareGuiRenderer&) = delete;
    ~SoftwareGuiRenderer();

    // The launcher's screen size (screen_width, screen_height), which the buffer is set to before each paint.
    int getWidth() override;
    int getHeight() override;
    int getFontHeight() override;
    void fillRect(float x0, float y0, float x1, float y1, u32 colour) override;
    void frameRect(float x0, float y0, float x1, float y1, u32 colour) override;
    void drawText(const char* text, int len, float x, float y, int hAlign, int vAlign, u32 colour,
                  int scale) override;
    void measureText(const char* text, int len, float* w, float* h, int scale) override;

    SoftwareFont* loadFont(const char* file) override;
    void setFont(SoftwareFont* font) override;
    void setBuffer(u32* pixels, int pitch, int width, int height) override;
    void clear(u32 colour) override;

private:
    u32* row(int y) { return reinterpret_cast<u32*>(reinterpret_cast<u8*>(pixels) + ptrdiff_t(y) * pitch); }
    void blendSpan(int x0, int x1, int y, u32 colour);
    void drawGlyph(const SoftwareFont::Glyph& g, int x, int y, u32 colour, int scale);
};

// S blended over D by S's alpha; red and blue share one word. The result's alpha byte is 0.
u32 sw_blend(u32 src, u32 dst);
