/*
 * Gives the drawing tests one device, window and temporary program directory, made by a global
 * environment before the first test and removed after the last. DrawTest then resets the shared
 * text settings and app_dir for each test. A test passes its drawing to render, which runs one
 * whole frame and returns the presented pixels as a Shot, to be searched by exact colour.
 */
#include "draw_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "d3d9_testing.h"
#include "korv/d3d_device.h"
#include "korv/d3d_game.h"
#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/font.h"
#include "korv/paths.h"
#include "korv/tga.h"
#include "korv/timer.h"
#include "win32.h"

namespace fs = std::filesystem;

// Fixed settings and empty callbacks: the frames here are driven by render() alone.
bool cfg_vsync = false;
bool cfg_msaa = false;
bool cfg_no_scene_rt = true;
void game_render(float) {}
void game_on_resize() {}

namespace {

HWND window;  // kept for the run: the window layer keeps its records until the process ends
std::string program_dir;

class DeviceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The final 0 keeps a value already in the environment, so a run can choose another video
    // driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("QM_RUN_DIR", QM_TEST_RUN_DIR, 0);
    // The driver runs threads: a death test re-runs the program rather than fork it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string pattern = testing::TempDir() + "qm_draw_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    program_dir = std::string(pattern) + "/";
    fs::create_directories(program_dir + "cache");
    fs::create_directories(program_dir + "shots");
    for (const char* name : {"font.sh", "debug_vis.sh"})
      fs::copy_file(fs::path(QM_TEST_SOURCE_DIR) / "data" / "shaders" / name, program_dir + name);
    // strcpy checks no bounds; strictly less leaves room for the terminator.
    ASSERT_LT(program_dir.size(), sizeof app_dir);
    std::strcpy(app_dir, program_dir.c_str());
    // Needs app_dir to be set already, since the font is saved under a relative name.
    write_test_font();

    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "DrawTests";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "DrawTests", "draw tests", WS_POPUP, 0, 0, SCREEN_W, SCREEN_H, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    set_main_window(window);
    ASSERT_TRUE(init_d3d(window, 0, 0));
    // The tests expect exact pixel positions, so a device of another size must stop the run here.
    ASSERT_EQ(screen_width, SCREEN_W);
    ASSERT_EQ(screen_height, SCREEN_H);
    timer_init();
    load_shader_compiler();
    ASSERT_NE(shader_compiler, nullptr);
  }
  void TearDown() override {
    close_d3d();
    fs::remove_all(program_dir);
  }
};

::testing::Environment* const device_environment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

}  // namespace

// One to five columns, so neighbouring codes differ in width: 'A' is 65 and gets 1, 'D' is 68 and
// gets 4.
int ink_width(int c) { return (c > 32 && c < 127) || c == 200 ? 1 + c % 5 : 0; }

void write_test_font() {
  const int w = 128, h = 256, cw = 8, ch = 16;
  // Transparent white: only the alpha tells empty pixels from ink.
  std::vector<u32> image(size_t(w) * h, 0x00FFFFFFu);  // held top-down: code 0 in the top-left cell
  // 'D', code 68, is in row 4, column 4, so its cell starts at x 32, y 64 and its ink fills x 33
  // to 36. Column 0 of a cell stays empty.
  for (int c = 0; c < 256; c++)
    for (int y = 0; y < ch; y++)
      for (int x = 1; x < 1 + ink_width(c); x++) image[size_t((c / 16) * ch + y) * w + (c % 16) * cw + x] = 0xFFFFFFFFu;
  ASSERT_TRUE(save_tga("font.tga", image.data(), w, h, w * 4));
}

Shot::Box Shot::box(u32 color) const {
  // Starts inside out, so that the first matching pixel sets all four edges.
  Box b{width, height, 0, 0};
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      if (at(x, y) == color) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1);
        b.y1 = std::max(b.y1, y + 1);
      }
  // A match makes x1 at least 1, so 0 means that none was found.
  return b.x1 ? b : Box{0, 0, 0, 0};
}

int Shot::count(u32 color) const {
  int n = 0;
  for (u32 p : px) n += p == color;
  return n;
}

std::ostream& operator<<(std::ostream& os, const Shot::Box& b) {
  return os << "(" << b.x0 << "," << b.y0 << ")-(" << b.x1 << "," << b.y1 << ")";
}

Shot capture() {
  Shot s;
  int pitch = 0;
  const u8* p = static_cast<const u8*>(capture_front_buffer(&s.width, &s.height, &pitch));
  EXPECT_NE(p, nullptr);
  if (!p) return s;
  s.px.resize(size_t(s.width) * s.height);
  // Copied row by row because the pitch may be larger than the row's pixels, and before the
  // release below gives the capture up.
  for (int y = 0; y < s.height; y++) std::memcpy(&s.px[size_t(y) * s.width], p + size_t(y) * pitch, size_t(s.width) * 4);
  release_front_buffer_capture();
  return s;
}

Shot render(const std::function<void()>& draw) {
  EXPECT_TRUE(begin_scene());
  set_back_buffer_target();
  clear_color(0xFF000000);
  draw();
  end_scene();
  // The capture reads what was presented, so this must come first.
  present_frame();
  return capture();
}

void DrawTest::SetUp() {
  d3d9_clear_faults();
  line_spacing = 0;
  char_spacing = 0;
  text_scale = 1;
  // A test may have pointed app_dir at a directory of its own, so it is set again each time.
  dir = program_dir;
  std::strcpy(app_dir, dir.c_str());
}

void DrawTest::TearDown() { d3d9_clear_faults(); }

// Must be paired with log_stop: googletest allows one capture of standard output at a time.
void log_start() { testing::internal::CaptureStdout(); }
std::string log_stop() { return testing::internal::GetCapturedStdout(); }
