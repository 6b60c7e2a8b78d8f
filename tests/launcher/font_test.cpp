// The asset tool's font image, read back through the TGA reader and the launcher's renderer.
#include <cstdlib>
#include <string>
#include <vector>

#include "korv/tga.h"
#include "launcher_fixture.h"
#include "tools/mkassets/font.h"

namespace {

const char* const FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

int make_font(const std::string& out)
{
    // run_font_asset takes pointers to writable characters, so the constant path is copied into a
    // local string first. The two entries are the font to read and the image to write.
    std::string ttf = FONT_FILE;
    char* argv[] = {&ttf[0], const_cast<char*>(out.c_str())};
    return run_font_asset(2, argv);
}

// Tells whether a pixel in the cell of one character code has non-zero alpha. Colour is ignored,
// so a white pixel with alpha 0 counts as empty. Code 65 ('A') is column 1, picture row 4, so its
// cell starts at x = FONT_CELL_W and y = 11 * FONT_CELL_H.
bool cell_has_ink(const DynArray<u32>& pixels, int code)
{
    // File rows run bottom-up: the first row of codes is the last block of rows.
    int x0 = (code % 16) * FONT_CELL_W, y0 = (15 - code / 16) * FONT_CELL_H;
    for (int y = y0; y < y0 + FONT_CELL_H; y++)
        for (int x = x0; x < x0 + FONT_CELL_W; x++)
            if (pixels[y * FONT_IMAGE_W + x] >> 24)
                return true;
    return false;
}

}  // namespace

TEST(FontAsset, IsAWhiteGlyphGridInTheLayoutTheRenderersRead)
{
    TempDir dir;
    ASSERT_EQ(make_font(dir / "font.tga"), 0);
    int w = 0, h = 0;
    DynArray<u32> pixels;
    ASSERT_TRUE(load_tga((dir / "font.tga").c_str(), &w, &h, &pixels));
    EXPECT_EQ(w, 16 * FONT_CELL_W);
    EXPECT_EQ(h, 16 * FONT_CELL_H);
    for (u32 p : pixels)
        ASSERT_EQ(p & 0xffffff, 0xffffffu) << "ink lives in alpha; colour comes from the text";
    for (int code = 0; code < 256; code++) {
        // Codes 0x21 to 0x7e and 0xa1 to 0xff must show ink. The control codes, the space and 0x7f
        // to 0xa0 must be blank cells.
        bool printable = (code > 0x20 && code < 0x7f) || code > 0xa0;
        EXPECT_EQ(cell_has_ink(pixels, code), printable) << "code " << code;
    }
}

TEST(FontAsset, TheSameFontGivesTheSameBytes)
{
    TempDir dir;
    ASSERT_EQ(make_font(dir / "a.tga"), 0);
    ASSERT_EQ(make_font(dir / "b.tga"), 0);
    std::string a = read_text_file(dir / "a.tga");
    // An 18-byte TGA header and 4 bytes a pixel, with nothing after them.
    EXPECT_EQ(a.size(), 18u + 4u * FONT_IMAGE_W * FONT_IMAGE_H);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two whole images.
    EXPECT_TRUE(a == read_text_file(dir / "b.tga"));
}

TEST(FontAsset, RendererMeasuresItsGlyphs)
{
    TempDir dir;
    ASSERT_EQ(make_font(dir / "font.tga"), 0);
    SoftwareGuiRenderer renderer;
    renderer.setFont(renderer.loadFont((dir / "font.tga").c_str()));
    EXPECT_EQ(renderer.getFontHeight(), FONT_CELL_H);
    float w, h;
    renderer.measureText(" ", -1, &w, &h, 1);
    EXPECT_EQ(w, FONT_CELL_W / 2 + 2);  // an empty cell
    EXPECT_EQ(h, FONT_CELL_H);
    float wi, wm;
    renderer.measureText("i", -1, &wi, &h, 1);
    renderer.measureText("M", -1, &wm, &h, 1);
    EXPECT_GE(wi, 2);
    EXPECT_GT(wm, wi);
    EXPECT_LE(wm, FONT_CELL_W + 1);
    // The glyph of 'A' (column 1, picture row 4) lies in its own cell.
    const SoftwareFont::Glyph& a = renderer.curFont->glyphs[int('A')];
    // Glyph edges are in file rows, which run bottom-up, so picture row 4 begins 11 cells into the
    // image.
    EXPECT_EQ(a.top, (15 - 4) * FONT_CELL_H);
    EXPECT_GE(a.left, FONT_CELL_W);
    EXPECT_LE(a.right, 2 * FONT_CELL_W);
}

TEST(FontAsset, UnreadableInputsFailTheTool)
{
    TempDir dir;
    write_text_file(dir / "bad.ttf", "not a font", false);
    std::string bad = dir / "bad.ttf", missing = dir / "missing.ttf", out = dir / "font.tga";
    // The loop variable is a copy, which gives argv a writable buffer.
    for (std::string input : {bad, missing}) {
        char* argv[] = {&input[0], &out[0]};
        EXPECT_EQ(run_font_asset(2, argv), 1) << input;
    }
    // Reading a missing file also gives "", so this holds whether the tool made no file or left an
    // empty one.
    EXPECT_EQ(read_text_file(out), "");
}
