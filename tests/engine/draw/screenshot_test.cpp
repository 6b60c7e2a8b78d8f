// Screenshots (their names, the PNG written from a capture, the whole path from the shown frame), the error
// banner and the on-screen message lines.
#include <filesystem>

#include "draw_fixture.h"
#include "korv/d3d_device.h"
#include "korv/font.h"
#include "korv/messages.h"
#include "korv/screenshot.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;

struct Png {
  int w = 0, h = 0;
  std::vector<u32> px;  // 0xAABBGGRR as stored: R first in memory
};

Png read_png(const std::string& path) {
  Png p;
  int n = 0;
  unsigned char* data = stbi_load(path.c_str(), &p.w, &p.h, &n, 4);
  EXPECT_NE(data, nullptr) << path;
  if (!data) return p;
  p.px.assign(reinterpret_cast<u32*>(data), reinterpret_cast<u32*>(data) + size_t(p.w) * p.h);
  stbi_image_free(data);
  return p;
}

TEST(screenshot_name, follows_the_local_time_or_is_fixed_without_one) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 9;
  t.tm_hour = 4;
  t.tm_min = 5;
  t.tm_sec = 59;
  char name[260];
  EXPECT_STREQ(screenshot_name(name, &t), "shots/shot2026_01_09_04_05_59.png");
  EXPECT_STREQ(screenshot_name(name, nullptr), "shots/shot.png");
}

TEST_F(DrawTest, a_capture_is_written_opaque_in_rgba_order_and_left_as_it_was) {
  // 3 x 2 pixels, rows 16 bytes apart, alpha 0 as a capture holds them.
  const u32 capture[8] = {0x00112233, 0x00445566, 0x00778899, 0xDEADBEEF,
                          0x00AABBCC, 0x00DDEEFF, 0x00010203, 0xDEADBEEF};
  const std::vector<u32> before(capture, capture + 8);
  ASSERT_TRUE(save_capture_png("shots/capture.png", capture, 3, 2, 16));
  EXPECT_EQ(std::vector<u32>(capture, capture + 8), before);
  Png p = read_png(dir + "shots/capture.png");
  ASSERT_EQ(p.w, 3);
  ASSERT_EQ(p.h, 2);
  const u32 expected[6] = {0xFF332211, 0xFF665544, 0xFF998877, 0xFFCCBBAA, 0xFFFFEEDD, 0xFF030201};
  EXPECT_EQ(p.px, std::vector<u32>(expected, expected + 6));
  EXPECT_FALSE(save_capture_png("no such folder/capture.png", capture, 3, 2, 16));
}

TEST_F(DrawTest, take_screenshot_saves_the_shown_frame_and_logs_a_missing_folder) {
  render([] {
    font_init();
    font_begin();
    fill_rect(0, 0, SCREEN_W / 2, SCREEN_H, 0xFF3070B0);
    draw_text("Quenmoor ABCD", -1, SCREEN_W / 2, SCREEN_H / 2, 0, 0, 0xFFFFEE00);
    font_end();
    font_close();
  });
  for (const auto& e : fs::directory_iterator(dir + "shots")) fs::remove(e.path());
  log_start();
  take_screenshot();
  std::string log = log_stop();
  EXPECT_EQ(log.find("screenshot...\n"), 0u) << log;
  const size_t at = log.find("screenshot captured to 'shots/shot");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find(".png' in ", at), std::string::npos) << log;
  std::vector<fs::path> shots;
  for (const auto& e : fs::directory_iterator(dir + "shots")) shots.push_back(e.path());
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_NE(log.find(shots[0].filename().string()), std::string::npos);
  Png p = read_png(shots[0].string());
  ASSERT_EQ(p.w, SCREEN_W);
  ASSERT_EQ(p.h, SCREEN_H);
  EXPECT_EQ(p.px[0], 0xFFB07030u);
  EXPECT_EQ(p.px[SCREEN_W - 1], 0xFF000000u);
  // Kept beside the test's other pictures, to be looked at.
  fs::copy_file(shots[0], testing::TempDir() + "draw_screenshot.png",
                fs::copy_options::overwrite_existing);

  fs::rename(dir + "shots", dir + "shots.away");
  log_start();
  take_screenshot();
  log = log_stop();
  fs::rename(dir + "shots.away", dir + "shots");
  EXPECT_NE(log.find("failed to save screenshot to 'shots/shot"), std::string::npos) << log;
}

TEST_F(DrawTest, the_error_banner_covers_twelve_cells_and_centres_its_yellow_text) {
  font_init();
  set_error_message("shader error\nsecond line");
  Shot s = render([] {
    font_begin();
    draw_error_message();
    font_end();
  });
  // 0xcc660000 over black, rows 0 to 12 x 16 from the top.
  const u32 banner = s.at(2, 2);
  EXPECT_GT((banner >> 16) & 0xFF, 0x40u);
  EXPECT_EQ(banner & 0xFFFF, 0u);
  EXPECT_EQ(s.at(2, 191), banner);
  EXPECT_EQ(s.at(2, 192), 0xFF000000u);
  // Scale 2, two lines of 32 rows with the top one cell below the screen's top, centred on the middle.
  const Shot::Box text = s.box(0xFFFFEE00);
  EXPECT_EQ(text.y0, 16);
  EXPECT_EQ(text.y1, 16 + 64);
  EXPECT_NEAR((text.x0 + text.x1) / 2.0, SCREEN_W / 2.0, 6.0);

  set_error_message(nullptr);
  Shot none = render([] {
    font_begin();
    draw_error_message();
    font_end();
  });
  EXPECT_EQ(none.count(0xFF000000), SCREEN_W * SCREEN_H);
  font_close();
}

TEST_F(DrawTest, a_banner_text_taller_than_twelve_cells_keeps_the_banner_under_it) {
  font_init();
  set_error_message("1\n2\n3\n4\n5\n6");
  Shot s = render([] {
    font_begin();
    draw_error_message();
    font_end();
  });
  // Six lines of 32 rows from row 16 end at row 208; the banner goes one cell further, to row 224.
  const Shot::Box text = s.box(0xFFFFEE00);
  EXPECT_EQ(text.y0, 16);
  EXPECT_EQ(text.y1, 16 + 6 * 32);
  const u32 banner = s.at(2, 2);
  EXPECT_EQ(s.at(2, 223), banner);
  EXPECT_EQ(s.at(2, 224), 0xFF000000u);
  set_error_message(nullptr);
  font_close();
}

TEST_F(DrawTest, screen_messages_keep_the_newest_hundred_and_stack_upwards) {
  clear_screen_messages();
  for (int i = 0; i < 101; i++) add_screen_message("line %d", i);
  ASSERT_EQ(screen_messages.size(), MAX_SCREEN_MESSAGES);
  EXPECT_STREQ(screen_messages[0], "line 1");
  EXPECT_STREQ(screen_messages[99], "line 100");
  add_screen_message("%s", std::string(300, 'x').c_str());
  EXPECT_EQ(std::strlen(screen_messages.last()), 127u);
  clear_screen_messages();
  EXPECT_EQ(screen_messages.size(), 0);
  EXPECT_EQ(screen_messages.capacity(), 0);

  font_init();
  add_screen_message("A");
  add_screen_message("D");
  Shot s = render([] {
    font_begin();
    draw_screen_messages();
    font_end();
  });
  // Scale 2 from x = 32: the older line with its bottom at 64, the newer at 32 (y up).
  const Shot::Box all = s.box(0xFFFFFFFF);
  EXPECT_EQ(all, (Shot::Box{32, 144, 40, 208}));
  EXPECT_EQ(s.at(32, 150), 0xFFFFFFFFu);
  EXPECT_EQ(s.at(38, 150), 0xFF000000u);  // "A" is two pixels wide
  EXPECT_EQ(s.at(38, 200), 0xFFFFFFFFu);  // "D" eight
  clear_screen_messages();
  font_close();
}

}  // namespace
