// The GUI's renderer on the device: GUI coordinates (top-left origin, y down) rounded to the nearest pixel,
// ties to even, and the text state of the caller left as it was.
#include "draw_fixture.h"
#include "korv/font.h"
#include "korv/korvGuiRenderer.h"

namespace {

class GuiRendererTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    font_init();
  }
  void TearDown() override {
    font_close();
    DrawTest::TearDown();
  }
  IGuiRenderer& r = *gui_renderer;
};

TEST_F(GuiRendererTest, reports_the_back_buffer_and_the_font) {
  EXPECT_EQ(r.getWidth(), SCREEN_W);
  EXPECT_EQ(r.getHeight(), SCREEN_H);
  EXPECT_EQ(r.getFontHeight(), 16);
}

TEST_F(GuiRendererTest, rectangles_round_to_nearest_even_and_flip_to_the_text_origin) {
  struct Case {
    float x0, y0, x1, y1;
    Shot::Box box;  // rows from the top
  };
  const Case cases[] = {
      // A GUI y becomes height - y - 1 in the upward text space: the box moves down by one row.
      {10.5f, 4.0f, 20.5f, 8.0f, {10, 5, 20, 9}},
      {11.5f, 4.4f, 12.5f, 8.6f, {12, 5, 12 + 0, 10}},  // 11.5 -> 12 and 12.5 -> 12: no width
      {11.5f, 4.0f, 13.5f, 8.0f, {12, 5, 14, 9}},
      {0.0f, 0.0f, float(SCREEN_W), float(SCREEN_H), {0, 1, SCREEN_W, SCREEN_H}},  // the whole screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    Shot s = render([&] {
      font_begin();
      r.fillRect(c.x0, c.y0, c.x1, c.y1, 0xFF00FF00);
      font_end();
    });
    EXPECT_EQ(s.box(0xFF00FF00), (c.box.x1 > c.box.x0 ? c.box : Shot::Box{0, 0, 0, 0}));
  }
  Shot s = render([&] {
    font_begin();
    r.frameRect(40.0f, 10.0f, 50.0f, 20.0f, 0xFFFFFFFF);
    font_end();
  });
  EXPECT_EQ(s.box(0xFFFFFFFF), (Shot::Box{40, 10, 51, 21}));
  EXPECT_EQ(s.count(0xFFFFFFFF), 11 * 11 - 9 * 9);
}

TEST_F(GuiRendererTest, text_alignment_counts_downwards_and_the_callers_state_survives) {
  line_spacing = 7;
  char_spacing = 3;
  text_scale = 1;
  // "D" at scale 2: glyph 8 x 32; anchored by its top at GUI y 10 (and with spacing 0, whatever the
  // caller's was).
  Shot top = render([&] {
    font_begin();
    r.drawText("D", -1, 50.0f, 10.0f, -1, -1, 0xFFFFFFFF, 2);
    font_end();
  });
  EXPECT_EQ(top.box(0xFFFFFFFF), (Shot::Box{50, 11, 58, 43}));
  Shot bottom = render([&] {
    font_begin();
    r.drawText("D", -1, 50.0f, 100.0f, 1, 1, 0xFFFFFFFF, 2);
    font_end();
  });
  EXPECT_EQ(bottom.box(0xFFFFFFFF), (Shot::Box{40, 69, 48, 101}));
  EXPECT_EQ(line_spacing, 7);
  EXPECT_EQ(char_spacing, 3);
  EXPECT_EQ(text_scale, 1);

  float w = 0, h = 0;
  r.measureText("AD\nA", -1, &w, &h, 3);
  EXPECT_EQ(w, 3.0f * 2 + 3.0f * 5);
  EXPECT_EQ(h, 2 * 3.0f * 16);
  EXPECT_EQ(text_scale, 1);
  EXPECT_EQ(char_spacing, 3);
}

}  // namespace
