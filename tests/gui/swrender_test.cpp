#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_easy_font.h>
#include <stb/stb_image_write.h>

#include "korv/tga.h"
#include "launcher/swrender.h"

int screen_width = 200, screen_height = 120;

// ---------------------------------------------------------------------------------------------------------
// Fixtures

struct Buffer {
    int w, h, pitchPixels;
    std::vector<u32> pixels;
    Buffer(int w_, int h_, u32 fill, int padding = 0)
        : w(w_), h(h_), pitchPixels(w_ + padding), pixels(size_t(pitchPixels) * h_, fill) {}
    u32& at(int x, int y) { return pixels[size_t(y) * pitchPixels + x]; }
    void attach(SoftwareGuiRenderer& r) { r.setBuffer(pixels.data(), pitchPixels * 4, w, h); }
    int countNot(u32 background)
    {
        int n = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                n += at(x, y) != background;
        return n;
    }
};

// Code 200 (above 0x7f, so a signed index would miss it): three inked columns at 2..4 of its cell, the
// middle one inked in the top half only, so a glyph drawn out of phase shows.
static const int SPECIAL = 200;

// A 16 x 16 grid of 8 x 16 cells, held top-down (code 0 at the top left) and stored bottom-up. Printable
// ASCII comes from a small quad font; ink is white in alpha.
// Every test runs in a process of its own, side by side with the others: their files must not meet.
static std::string temp_path(const char* name)
{
    return testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

static std::string make_font(const char* name, int cellW = 8, int cellH = 16, bool withText = true)
{
    int w = cellW * 16, h = cellH * 16;
    std::vector<u32> image(size_t(w) * h, 0);
    auto ink = [&](int x, int y) { image[size_t(y) * w + x] = 0xffffffff; };
    if (withText) {
        static char quads[4 * 16 * 200];
        for (int c = 33; c < 127; c++) {
            char text[2] = {char(c), 0};
            int n = stb_easy_font_print(0, 0, text, nullptr, quads, sizeof quads);
            int cx = (c % 16) * cellW, cy = (c / 16) * cellH + 4;
            for (int q = 0; q < n; q++) {
                const float* v = reinterpret_cast<const float*>(quads + q * 64);
                int x0 = int(v[0]), y0 = int(v[1]), x1 = int(v[8]), y1 = int(v[9]);  // corners 0 and 2
                for (int y = y0; y < y1; y++)
                    for (int x = x0; x < x1 && x < cellW; x++)
                        ink(cx + x, cy + y);
            }
        }
        int sx = (SPECIAL % 16) * cellW, sy = (SPECIAL / 16) * cellH;
        for (int y = 0; y < cellH; y++) {
            ink(sx + 2, sy + y);
            if (y < cellH / 2)
                ink(sx + 3, sy + y);
            ink(sx + 4, sy + y);
        }
    }
    std::string path = temp_path(name);
    EXPECT_TRUE(save_tga(path.c_str(), image.data(), w, h, w * 4));
    return path;
}

static SoftwareGuiRenderer& renderer_with_font()
{
    static SoftwareGuiRenderer renderer;
    static SoftwareFont* font = renderer.loadFont(make_font("swrender_font.tga").c_str());
    renderer.setFont(font);
    return renderer;
}

// ---------------------------------------------------------------------------------------------------------
// Blending and rectangles

TEST(swrender, blend_bits)
{
    struct Case {
        u32 src, dst, result;
    } cases[] = {
        {0xff123456, 0xffabcdef, 0x00133457},  // opaque is close to, not equal to, the source
        {0x7f000000, 0xffffffff, 0x00818081},
        {0x00ffffff, 0xff123456, 0x00123456},  // alpha 0 keeps the colour, drops the alpha byte
        {0x80ff0000, 0xff0000ff, 0x00800080},
        {0xff000000, 0xffffffff, 0x00010001},
        {0xffffffff, 0x00000000, 0x00ffffff},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sw_blend(c.src, c.dst), c.result) << std::hex << c.src << " over " << c.dst;
}

TEST(swrender, rectangles_round_clip_and_count)
{
    SoftwareGuiRenderer r;
    const u32 BG = 0xff000000, INK = 0xffffffff;
    struct Case {
        const char* what;
        bool frame;
        float x0, y0, x1, y1;
        int touched;
        int probeX, probeY;  // a pixel that must be touched
    } cases[] = {
        {"fill clipped at the top left", false, -10, -10, 5, 5, 25, 4, 4},
        {"fill clipped at the bottom right", false, 15, 18, 40, 40, 10, 19, 19},
        {"ties round to even", false, 10.5f, 0, 11.5f, 1, 2, 11, 0},
        {"huge coordinates", false, -1e30f, -1e30f, 1e30f, 1e30f, 400, 0, 0},
        {"inverted fill", false, 5, 5, 2, 2, 0, -1, -1},
        {"frame 0..9", true, 0, 0, 9, 9, 36, 9, 9},
        {"frame one row thin", true, 2, 3, 6, 3, 5, 6, 3},
        {"frame one column thin", true, 2, 3, 2, 8, 6, 2, 8},
        {"frame of one pixel", true, 4, 4, 4, 4, 1, 4, 4},
        {"inverted frame", true, 6, 6, 2, 2, 0, -1, -1},
        {"frame clipped", true, -5, -5, 30, 2, 20, 0, 2},
    };
    for (const Case& c : cases) {
        Buffer b(20, 20, BG, 3);
        b.attach(r);
        if (c.frame)
            r.frameRect(c.x0, c.y0, c.x1, c.y1, INK);
        else
            r.fillRect(c.x0, c.y0, c.x1, c.y1, INK);
        EXPECT_EQ(b.countNot(BG), c.touched) << c.what;
        if (c.probeX >= 0) {
            EXPECT_EQ(b.at(c.probeX, c.probeY), sw_blend(INK, BG)) << c.what;
        }
        for (int y = 0; y < 20; y++)
            for (int x = 20; x < 23; x++)
                ASSERT_EQ(b.at(x, y), BG) << c.what << ": wrote into the pitch padding";
    }

    // A half-transparent thin frame blends each pixel once.
    Buffer b(20, 20, BG);
    b.attach(r);
    r.frameRect(2, 3, 6, 3, 0x80ffffff);
    EXPECT_EQ(b.at(4, 3), sw_blend(0x80ffffff, BG));
    r.clear(0x12345678);
    EXPECT_EQ(b.countNot(0x12345678), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Font and text

TEST(swrender, font_grid_and_measures)
{
    SoftwareGuiRenderer plain;
    EXPECT_EQ(plain.getFontHeight(), 8);
    SoftwareFont* small = plain.loadFont(make_font("swrender_empty.tga", 8, 8, false).c_str());
    plain.setFont(small);
    EXPECT_EQ(plain.getFontHeight(), 8);
    const SoftwareFont::Glyph& empty = small->glyphs['A'];
    EXPECT_EQ(empty.right - empty.left + 1, 8 / 2 + 2);  // an empty cell: half a cell, the edge, the spacing
    EXPECT_EQ(empty.top, (15 - 'A' / 16) * 8);
    EXPECT_EQ(empty.bottom - empty.top, 8);

    SoftwareGuiRenderer& r = renderer_with_font();
    EXPECT_EQ(r.getFontHeight(), 16);
    const SoftwareFont::Glyph& special = r.curFont->glyphs[SPECIAL];
    EXPECT_EQ(special.left, (SPECIAL % 16) * 8 + 2);
    EXPECT_EQ(special.right, (SPECIAL % 16) * 8 + 5);
    EXPECT_EQ(special.top, (15 - SPECIAL / 16) * 16);

    int advanceA = r.curFont->glyphs['a'].right - r.curFont->glyphs['a'].left + 1;
    struct Case {
        const char* text;
        int len, scale;
        float w, h;
    } cases[] = {
        {"aa\naa", -1, 1, 2.0f * advanceA, 32},
        {"aa\n", -1, 1, 2.0f * advanceA, 16},
        {"\n\n", -1, 1, 0, 32},
        {"aaa", 2, 3, 6.0f * advanceA, 48},
        {"", -1, 1, 0, 0},
        {nullptr, -1, 1, 0, 0},
        {"\xc8", -1, 1, 4, 16},
    };
    for (const Case& c : cases) {
        float w = -1, h = -1;
        r.measureText(c.text, c.len, &w, &h, c.scale);
        EXPECT_EQ(w, c.w) << (c.text ? c.text : "null");
        EXPECT_EQ(h, c.h) << (c.text ? c.text : "null");
    }
}

TEST(swrender_death, fonts_that_are_not_a_16x16_grid_are_refused)
{
    std::string odd = make_font("swrender_odd.tga", 8, 8, false);
    {
        // Rewrite it 130 pixels wide.
        std::vector<u32> image(130 * 128, 0);
        ASSERT_TRUE(save_tga(odd.c_str(), image.data(), 130, 128, 130 * 4));
    }
    std::string zero = temp_path("swrender_zero.tga");
    FILE* f = fopen(zero.c_str(), "wb");
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 0, 32, 8};  // width 0
    fwrite(header, 1, sizeof header, f);
    fclose(f);

    SoftwareGuiRenderer r;
    EXPECT_EXIT(r.loadFont(odd.c_str()), testing::ExitedWithCode(100),
                "expected 16x16 font grid in .*swrender_odd.tga, got 130x128 image");
    EXPECT_EXIT(r.loadFont(zero.c_str()), testing::ExitedWithCode(100), "can't load font from .*swrender_zero.tga");
    EXPECT_EXIT(r.loadFont("/nonexistent/font.tga"), testing::ExitedWithCode(100),
                "can't load font from /nonexistent/font.tga");
}

TEST(swrender, glyphs_shadow_alignment_and_clipping)
{
    SoftwareGuiRenderer& r = renderer_with_font();
    const u32 WHITE = 0xffffffff;
    const u32 RED = 0xffff0000;
    const u32 inkRed = sw_blend(RED, sw_blend(0x7f000000, WHITE));  // glyph over its own shadow

    // The special glyph (three columns, the middle one only in its top half) with its shadow at +1, +1.
    Buffer b(20, 40, WHITE);
    b.attach(r);
    r.drawText("\xc8", -1, 5, 3, -1, -1, RED, 1);
    EXPECT_EQ(b.at(5, 3), sw_blend(RED, WHITE));  // top row: no shadow above it
    EXPECT_EQ(b.at(5, 10), sw_blend(RED, WHITE));  // the shadow starts one column further right
    EXPECT_EQ(b.at(7, 10), inkRed);
    EXPECT_EQ(b.at(6, 4), inkRed);                // middle column, top half
    EXPECT_EQ(b.at(6, 15), sw_blend(0, sw_blend(0x7f000000, WHITE)));  // bottom half: shadow only
    EXPECT_EQ(b.at(8, 10), 0x00818081u);          // shadow right of the glyph: black at alpha 0x7f
    EXPECT_EQ(b.at(6, 19), 0x00818081u);          // and below it
    EXPECT_EQ(b.at(9, 10), WHITE);

    // Anchors: right and bottom put the text's far edges at the point (a 4 x 16 glyph).
    Buffer c(20, 40, WHITE);
    c.attach(r);
    r.drawText("\xc8", -1, 10, 20, 1, 1, RED, 1);
    EXPECT_EQ(c.at(6, 4), sw_blend(RED, WHITE));
    EXPECT_EQ(c.at(5, 4), WHITE);
    Buffer d(20, 40, WHITE);
    d.attach(r);
    r.drawText("\xc8", -1, 10, 20, 0, 0, RED, 1);  // centre: x 10 - 2, y 20 - 8
    EXPECT_EQ(d.at(8, 12), sw_blend(RED, WHITE));

    // Scale 2 starting 3 pixels left of the buffer and 4 above it: texel phase kept.
    Buffer e(20, 40, WHITE);
    e.attach(r);
    r.drawText("\xc8", -1, -3, -4, -1, -1, RED, 2);
    // Pixel x 0 is texel column 1 (the half column), x 1 and 2 texel column 2; y 0 is texel row 2.
    EXPECT_EQ(e.at(0, 0), inkRed);
    EXPECT_EQ(e.at(0, 20), 0x00ffffffu);  // texel row 12: the half column and its shadow are empty
    EXPECT_EQ(e.at(1, 20), sw_blend(RED, WHITE));
    EXPECT_EQ(e.at(2, 20), inkRed);
    EXPECT_EQ(e.at(3, 20), 0x00818081u);  // the shadow's last column
    EXPECT_EQ(e.at(4, 20), WHITE);

    // Alpha 0 leaves every colour as it was; space and code 0 only advance.
    Buffer f(40, 20, 0xff336699);
    f.attach(r);
    r.drawText("a\xc8", -1, 0, 0, -1, -1, 0x00ff0000, 1);
    r.drawText(" \0", 2, 0, 0, -1, -1, RED, 1);
    for (u32 p : f.pixels)
        ASSERT_EQ(p & 0xffffff, 0x336699u);
}

// ---------------------------------------------------------------------------------------------------------
// A small screen drawn through the GUI, compared by pixels and written as a PNG for a person to look at.

static void write_png(Buffer& b, const std::string& path)
{
    std::vector<unsigned char> rgba(size_t(b.w) * b.h * 4);
    for (int y = 0; y < b.h; y++)
        for (int x = 0; x < b.w; x++) {
            u32 p = b.at(x, y);
            unsigned char* o = &rgba[(size_t(y) * b.w + x) * 4];
            o[0] = u8(p >> 16);
            o[1] = u8(p >> 8);
            o[2] = u8(p);
            o[3] = 0xff;  // blended pixels carry alpha 0
        }
    ASSERT_TRUE(stbi_write_png(path.c_str(), b.w, b.h, 4, rgba.data(), b.w * 4));
}

TEST(swrender, small_screen_through_the_gui)
{
    register_gui_behaviours();
    SoftwareGuiRenderer& r = renderer_with_font();
    Buffer b(screen_width, screen_height, 0xdeadbeef);
    b.attach(r);

    const GuiLenRect zero(GuiUnits(0));
    GuiElement* root = new_gui_element(nullptr, GuiPctW(100), GuiPctH(100), zero, zero);
    root->fillColour = 0xff222222;
    GuiElement* title = new_gui_element(root, GuiLen(), GuiLen(), GuiLenRect(GuiPx(4), GuiLen(), GuiLen(), GuiLen()),
                                        zero);
    title->text.assign("Quenmoor");
    title->textScale = 2;
    GuiElement* button = new_gui_element(root, GuiPx(80), GuiPx(30),
                                         GuiLenRect(GuiLen(), GuiPx(10), GuiLen(), GuiPx(10)), zero);
    button->fillColour = 0xff323232;
    button->border = GuiLenRect(GuiPx(1));
    button->borderColour[0] = button->borderColour[1] = 0xff505050;
    button->borderColour[2] = button->borderColour[3] = 0xff1e1e1e;
    button->text.assign("Start");
    button->textColour = 0xffc8c8c8;
    GuiElement* square = new_gui_element(root, GuiPx(24), GuiPx(24),
                                         GuiLenRect(GuiLen(), GuiLen(), GuiPx(10), GuiPx(13)), zero);
    square->fillColour = 0x80aa4411;  // half transparent over the root
    GuiScreen screen(&r, root, 12, 7);  // 200 x 120 with 16-pixel lines: scale 1
    ASSERT_EQ(screen.scale, 1);

    r.clear(0);
    screen.render();
    write_png(b, testing::TempDir() + "swrender_screen.png");

    const u32 rootPixel = sw_blend(0xff222222, 0);
    EXPECT_EQ(b.at(0, 0), rootPixel);
    EXPECT_EQ(b.at(199, 119), rootPixel);
    // Button: padding box x 11..91, y 79..109 (border box one pixel larger).
    const u32 face = sw_blend(0xff323232, rootPixel);
    EXPECT_EQ(b.at(12, 80), face);
    EXPECT_EQ(b.at(10, 78), sw_blend(0xff505050, rootPixel));   // top-left corner: top bar
    EXPECT_EQ(b.at(10, 109), sw_blend(0xff505050, rootPixel));  // left bar
    EXPECT_EQ(b.at(91, 78), sw_blend(0xff1e1e1e, rootPixel));   // right bar
    EXPECT_EQ(b.at(91, 109), sw_blend(0xff1e1e1e, rootPixel));  // bottom-right corner
    EXPECT_EQ(b.at(92, 80), rootPixel);
    // Square: x 166..190, y 83..107.
    EXPECT_EQ(b.at(170, 90), sw_blend(0x80aa4411, rootPixel));
    EXPECT_EQ(b.at(165, 90), rootPixel);

    // Text: ink in the text colour over the face, shadows in between, nothing outside the text's box.
    int ink = 0, shadow = 0;
    const u32 textInk = sw_blend(0xffc8c8c8, sw_blend(0x7f000000, face));
    for (int y = 80; y < 109; y++)
        for (int x = 12; x < 91; x++) {
            ink += b.at(x, y) == textInk || b.at(x, y) == sw_blend(0xffc8c8c8, face);
            shadow += b.at(x, y) == sw_blend(0x7f000000, face);
        }
    EXPECT_GT(ink, 20);
    EXPECT_GT(shadow, 10);
    int titleInk = 0;
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 200; x++)
            titleInk += b.at(x, y) != rootPixel;
    EXPECT_GT(titleInk, 100);
}
