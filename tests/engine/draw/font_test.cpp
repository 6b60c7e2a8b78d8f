// The bitmap font: its glyph table and scale, measuring, the batch and its limits, and text and rectangles
// as they land on the screen.
#include <filesystem>
#include <fstream>

#include "d3d9.h"
#include "d3d9_testing.h"
#include "draw_fixture.h"
#include "korv/d3d_device.h"
#include "korv/font.h"
#include "korv/paths.h"
#include "korv/screenshot.h"
#include "korv/tga.h"

namespace {

class FontTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    font_init();
  }
  void TearDown() override {
    font_close();
    DrawTest::TearDown();
  }
};

TEST_F(FontTest, glyphs_are_trimmed_to_their_ink_and_empty_cells_are_half_a_cell) {
  EXPECT_EQ(font_height, 16);
  struct Case {
    int code, left, right, top;
  };
  // Cell c: column (c % 16) * 8, stored rows from (15 - c / 16) * 16, the file being bottom-up.
  const Case cases[] = {
      {0, 0, 5, 240},          // empty: half a cell plus one
      {'A', 9, 10, 176},       // ink width 1
      {'D', 33, 37, 176},      // ink width 4
      {' ', 0, 5, 208},        // empty
      {200, 65, 66, 48},       // above 127
      {255, 120, 125, 0},      // empty, last cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(glyphs[c.code].left, c.left);
    EXPECT_EQ(glyphs[c.code].right, c.right);
    EXPECT_EQ(glyphs[c.code].top, c.top);
    EXPECT_EQ(glyphs[c.code].bottom, c.top + 16);
  }
}

TEST_F(FontTest, text_scale_follows_the_screen_height) {
  EXPECT_EQ(text_scale, 1);
  const int saved = screen_height;
  const std::pair<int, int> cases[] = {{240, 1}, {479, 1}, {720, 1}, {960, 2}, {1080, 2}, {1440, 3}};
  for (auto [height, scale] : cases) {
    screen_height = height;
    log_start();
    font_update_scale();
    const std::string log = log_stop();
    EXPECT_EQ(text_scale, scale) << height;
    EXPECT_NE(log.find("font scale: " + std::to_string(scale)), std::string::npos) << log;
  }
  screen_height = saved;
}

TEST_F(FontTest, measure_text) {
  struct Case {
    const char* text;
    int len, lineSpacing, charSpacing, scale, w, h;
  };
  // Advances: 'A' 2, 'D' 5, an empty cell (space, NUL) 6, code 200 2.
  const Case cases[] = {
      {"", -1, 0, 0, 1, 0, 0},
      {nullptr, 5, 0, 0, 1, 0, 0},
      {"AD", 0, 0, 0, 1, 0, 0},
      {"AD", -1, 0, 0, 1, 7, 16},
      {"AD", 1, 0, 0, 1, 2, 16},
      {"A D", -1, 0, 0, 1, 13, 16},
      {"AD", -1, 0, 2, 2, 18, 32},     // scale and spacing per character
      {"A\nA", -1, 0, 0, 1, 2, 32},
      {"A\nA", -1, 3, 0, 1, 2, 35},    // spacing between the lines
      {"A\nA\n", -1, 0, 0, 1, 2, 32},  // no height for the empty line after the last feed
      {"DD\nA", -1, 0, 0, 1, 10, 32},  // the widest line
      {"A\0A", 3, 0, 0, 1, 10, 16},    // a NUL inside the length is an empty cell
      {"\xc8\xc8", -1, 0, 0, 1, 4, 16},  // bytes above 127 index their own glyphs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    line_spacing = c.lineSpacing;
    char_spacing = c.charSpacing;
    text_scale = c.scale;
    int w = -1, h = -1;
    measure_text(c.text, c.len, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST_F(FontTest, text_lands_where_its_alignment_puts_it) {
  // "D": glyph 4 x 16, block 5 x 16, anchored at (100, 100) with y up; boxes are in rows from the top.
  struct Case {
    int hAlign, vAlign;
    Shot::Box box;
  };
  const Case cases[] = {
      {-1, -1, {100, 124, 104, 140}}, {0, -1, {98, 124, 102, 140}}, {1, -1, {95, 124, 99, 140}},
      {-1, 0, {100, 132, 104, 148}},  {0, 0, {98, 132, 102, 148}},  {1, 1, {95, 140, 99, 156}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hAlign << "," << c.vAlign);
    Shot s = render([&] {
      font_begin();
      draw_text("D", -1, 100, 100, c.hAlign, c.vAlign, 0xFFFFFFFF);
      font_end();
    });
    EXPECT_EQ(s.box(0xFFFFFFFF), c.box);
  }
}

TEST_F(FontTest, glyphs_carry_a_half_transparent_shadow_one_pixel_right_and_down) {
  Shot s = render([] {
    font_begin();
    fill_rect(0, 0, SCREEN_W, SCREEN_H, 0xFF808080);  // a grey ground under the text
    line_spacing = 4;
    // Two lines with their block's bottom at 100 + 4: glyph rows 100-115 and 120-135 from the top.
    draw_text("D\nD", -1, 100, 100, -1, -1, 0x80FF0000);
    font_end();
  });
  // The glyph's colour at half alpha over grey; the shadow black at a quarter alpha.
  const u32 glyph = s.at(100, 108), shadow = s.at(104, 108), ground = 0xFF808080u;
  EXPECT_GT((glyph >> 16) & 0xFF, 0xB0u);
  EXPECT_LT(glyph & 0xFF, 0x50u);
  EXPECT_LT(shadow & 0xFF, 0x70u);
  EXPECT_GT(shadow & 0xFF, 0x50u);
  EXPECT_EQ((shadow >> 16) & 0xFF, shadow & 0xFF);
  EXPECT_EQ(s.at(104, 100), ground);  // the shadow starts one row lower
  EXPECT_EQ(s.at(103, 116), shadow);  // and ends one row lower
  EXPECT_EQ(s.at(100, 116), ground);  // one column right
  EXPECT_EQ(s.at(100, 119), ground);  // the line spacing
  EXPECT_EQ(s.at(100, 120), glyph);   // the second line
  EXPECT_EQ(s.at(100, 136), ground);
}

TEST_F(FontTest, filled_and_framed_rectangles_cover_whole_pixels) {
  Shot s = render([] {
    font_begin();
    fill_rect(10, 10, 20, 15, 0xFF00FF00);
    frame_rect(40, 10, 50, 20, 0xFFFFFFFF);
    font_end();
  });
  EXPECT_EQ(s.box(0xFF00FF00), (Shot::Box{10, 225, 20, 230}));
  EXPECT_EQ(s.count(0xFF00FF00), 50);
  // The outline includes its far edges: 11 x 11 around a 9 x 9 hole, the top bar running between the side
  // bars' ends (its corners are left out).
  EXPECT_EQ(s.box(0xFFFFFFFF), (Shot::Box{40, 219, 51, 230}));
  EXPECT_EQ(s.count(0xFFFFFFFF), 11 * 11 - 9 * 9 - 2);
  EXPECT_EQ(s.at(40, 219), 0xFF000000u);
  EXPECT_EQ(s.at(50, 219), 0xFF000000u);
}

TEST_F(FontTest, a_batch_draws_once_per_1024_quads_and_goes_on_in_a_fresh_buffer) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {2049, 3}};
  for (auto [quads, draws] : cases) {
    SCOPED_TRACE(quads);
    uint64_t drawn = 0;
    Shot s = render([&, quads = quads] {
      d3d9_reset_stats();
      font_begin();
      for (int i = 0; i < quads; i++) fill_rect(i % 256, i / 256, i % 256 + 1, i / 256 + 1, 0xFFFFFFFF);
      font_end();
      drawn = d3d9_stats().draws;
    });
    EXPECT_EQ(drawn, uint64_t(draws));
    EXPECT_EQ(s.count(0xFFFFFFFF), quads);  // every quad, also those after a flush
  }
}

TEST_F(FontTest, the_batch_sets_its_states_and_the_end_restores_the_scene_states) {
  auto rs = [](D3DRENDERSTATETYPE state) {
    DWORD v = 0;
    d3d->GetRenderState(state, &v);
    return v;
  };
  auto filter = [] {
    DWORD v = 0;
    d3d->GetSamplerState(0, D3DSAMP_MAGFILTER, &v);
    return v;
  };
  struct Expect {
    DWORD cull, z, zwrite, blend, alphaTest, magFilter;
  };
  Expect during{}, after{};
  render([&] {
    font_begin();
    during = {rs(D3DRS_CULLMODE), rs(D3DRS_ZENABLE), rs(D3DRS_ZWRITEENABLE), rs(D3DRS_ALPHABLENDENABLE),
              rs(D3DRS_ALPHATESTENABLE), filter()};
    EXPECT_EQ(rs(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(rs(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(rs(D3DRS_ALPHAREF), 1u);
    font_end();
    after = {rs(D3DRS_CULLMODE), rs(D3DRS_ZENABLE), rs(D3DRS_ZWRITEENABLE), rs(D3DRS_ALPHABLENDENABLE),
             rs(D3DRS_ALPHATESTENABLE), filter()};
  });
  EXPECT_EQ(during.cull, DWORD(D3DCULL_NONE));
  EXPECT_EQ(during.z, 0u);
  EXPECT_EQ(during.zwrite, 0u);
  EXPECT_EQ(during.blend, 1u);
  EXPECT_EQ(during.alphaTest, 1u);
  EXPECT_EQ(during.magFilter, DWORD(D3DTEXF_POINT));
  EXPECT_EQ(after.cull, DWORD(D3DCULL_CCW));
  EXPECT_NE(after.z, 0u);
  EXPECT_EQ(after.zwrite, 1u);
  EXPECT_EQ(after.blend, 0u);
  EXPECT_EQ(after.alphaTest, 0u);
  EXPECT_EQ(after.magFilter, DWORD(D3DTEXF_LINEAR));
}

TEST_F(FontTest, the_batch_survives_a_device_reset) {
  ASSERT_TRUE(resize_d3d(400, 300, false, false));
  Shot s = render([] {
    font_begin();
    fill_rect(390, 290, 400, 300, 0xFFFFFFFF);  // the new top-right corner
    draw_text("D", -1, 0, 0, -1, -1, 0xFF00FF00);
    font_end();
  });
  ASSERT_TRUE(resize_d3d(SCREEN_W, SCREEN_H, false, false));
  EXPECT_EQ(s.box(0xFFFFFFFF), (Shot::Box{390, 0, 400, 10}));
  EXPECT_EQ(s.box(0xFF00FF00), (Shot::Box{0, 284, 4, 300}));
}

TEST_F(FontTest, drawing_outside_a_batch_and_opening_one_twice_fail) {
  EXPECT_DEATH(fill_rect(0, 0, 1, 1, 0), "vbPtr");
  EXPECT_DEATH(draw_text("A", -1, 0, 0, 0, 0, 0), "vbPtr");
  EXPECT_DEATH(
      {
        font_begin();
        font_begin();
      },
      "!vbPtr");
}

TEST_F(FontTest, text_state_stack_restores_in_reverse_order) {
  line_spacing = 1, char_spacing = 2, text_scale = 3;
  push_text_state();
  line_spacing = 4, char_spacing = 5, text_scale = 6;
  push_text_state();
  text_scale = 9;
  pop_text_state();
  EXPECT_EQ(text_scale, 6);
  pop_text_state();
  EXPECT_EQ(line_spacing, 1);
  EXPECT_EQ(char_spacing, 2);
  EXPECT_EQ(text_scale, 3);
  EXPECT_DEATH(pop_text_state(), "num>0");
}

// A font image the grid does not divide, or none at all, ends the program.
TEST_F(DrawTest, font_init_refuses_a_missing_or_ungridded_font) {
  const std::string other = dir + "badfont/";
  std::filesystem::create_directories(other);
  std::strcpy(app_dir, other.c_str());
  EXPECT_EXIT(font_init(), testing::ExitedWithCode(100), "can't load font.tga");
  std::vector<u32> image(100 * 256, 0xFFFFFFFFu);
  ASSERT_TRUE(save_tga("font.tga", image.data(), 100, 256, 400));
  EXPECT_EXIT(font_init(), testing::ExitedWithCode(100), "expected 16x16 font grid in font.tga, got 100x256 image");
  std::filesystem::remove_all(other);
}

}  // namespace

namespace {

// The game's own font.tga, as the asset tool makes it: its glyph table and a sample line, kept as a PNG
// beside the test's other pictures to be looked at.
TEST_F(DrawTest, the_game_font_draws_a_readable_sample) {
  const std::filesystem::path made = std::filesystem::path(QM_TEST_RUN_DIR) / "font.tga";
  if (!std::filesystem::exists(made)) GTEST_SKIP() << "no " << made;
  const std::string other = dir + "gamefont/";
  std::filesystem::create_directories(other + "cache");
  std::filesystem::copy_file(made, other + "font.tga", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(dir + "font.sh", other + "font.sh", std::filesystem::copy_options::overwrite_existing);
  std::strcpy(app_dir, other.c_str());
  font_init();
  // Spaces are empty cells; letters are narrower than their cells, and 'W' wider than 'i'.
  const int cw = (glyphs[1].right - glyphs[1].left - 1) * 2;
  EXPECT_EQ(glyphs[' '].right - glyphs[' '].left, cw / 2 + 1);
  EXPECT_GT(glyphs['W'].right - glyphs['W'].left, glyphs['i'].right - glyphs['i'].left);
  Shot s = render([] {
    font_begin();
    fill_rect(0, 0, SCREEN_W, SCREEN_H, 0xFF000A28);
    draw_text("Quenmoor 0.08 DEMO\nLoading...\n!\"#$%&'()*+,-./0123456789:;<=>?\n@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_\n"
              "`abcdefghijklmnopqrstuvwxyz{|}~",
              -1, SCREEN_W / 2, SCREEN_H / 2, 0, 0, 0xFFFFFFFF);
    font_end();
  });
  font_close();
  std::strcpy(app_dir, dir.c_str());
  EXPECT_GT(s.count(0xFFFFFFFF), 500);
  ASSERT_TRUE(save_capture_png((testing::TempDir() + "draw_text_sample.png").c_str(), s.px.data(),
                               s.width, s.height, s.width * 4));
}

}  // namespace
