// The loading screen: presented at once on every report once the font exists, its message centred on the
// upper quarter line and its bar filled by the progress.
#include "d3d9_testing.h"
#include "draw_fixture.h"
#include "korv/font.h"
#include "korv/loading.h"

namespace {

TEST_F(DrawTest, the_loading_screen_is_presented_at_once_once_the_font_exists) {
  d3d9_reset_stats();
  show_loading_screen("Generating", -1.0f);
  EXPECT_EQ(d3d9_stats().presents, 0u);
  EXPECT_STREQ(loading_screen_message(), "Generating");
  font_init();
  show_loading_screen(nullptr, 0.25f);
  EXPECT_EQ(d3d9_stats().presents, 1u);
  EXPECT_STREQ(loading_screen_message(), "");
  EXPECT_EQ(loading_screen_progress(), 0.25f);
  font_close();
  show_loading_screen("Done", -1.0f);
  EXPECT_EQ(d3d9_stats().presents, 1u);
}

TEST_F(DrawTest, the_loading_bar_follows_the_progress) {
  // 320 x 240: the bar is 80 wide from x 120, 24 high with its top 48 rows above the quarter line (y up 60).
  struct Case {
    float progress;
    int green;  // columns of green from the bar's left
  };
  const Case cases[] = {{-1.0f, -1}, {0.0f, 0}, {0.5f, 40}, {0.506f, 40}, {0.507f, 41}, {1.0f, 80}};
  font_init();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    show_loading_screen("Loading...", c.progress);
    const Shot s = capture();
    EXPECT_EQ(s.at(0, 0), 0xFF000A28u);
    const Shot::Box bar{120, 204, 200, 228};
    const Shot::Box green = s.box(0xFF32960A), black = s.box(0xFF000000);
    if (c.green < 0) {
      EXPECT_EQ(green, (Shot::Box{0, 0, 0, 0}));
      EXPECT_EQ(black, (Shot::Box{0, 0, 0, 0}));
    } else {
      EXPECT_EQ(s.count(0xFF32960A) + s.count(0xFF000000), 80 * 24);
      if (c.green > 0) EXPECT_EQ(green, (Shot::Box{bar.x0, bar.y0, bar.x0 + c.green, bar.y1}));
      if (c.green < 80) EXPECT_EQ(black, (Shot::Box{bar.x0 + c.green, bar.y0, bar.x1, bar.y1}));
    }
    // The message, white, centred on (160, 60) with y up: rows 172 to 187 from the top.
    const Shot::Box text = s.box(0xFFFFFFFF);
    EXPECT_EQ(text.y0, 172);
    EXPECT_EQ(text.y1, 188);
    EXPECT_NEAR((text.x0 + text.x1) / 2.0, 160.0, 3.0);
  }
  font_close();
}

}  // namespace
