#include "gfx_fixture.h"

#include <cstdlib>

#include "korv/d3d_game.h"
#include "korv/d3d_shaders.h"
#include "korv/meshCache.h"
#include "korv/paths.h"

UpcallLog upcalls;

// The device's driver runs threads: a death test re-runs the program rather than fork it. Set once the
// test framework is up: its flags may not be constructed yet while this file's globals are.
namespace {
struct ThreadsafeDeathTests : testing::Environment {
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
testing::Environment* const threadsafe_death_tests = testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);
}  // namespace

bool cfg_vsync = false;
bool cfg_msaa = false;
bool cfg_no_scene_rt = true;

void game_render(float lag) {
  upcalls.renders++;
  upcalls.lastLag = lag;
  if (upcalls.scene) upcalls.scene();
}

void game_on_resize() {
  upcalls.resizes++;
  upcalls.resizeWidth = screen_width;
  upcalls.resizeHeight = screen_height;
}

void draw_loading_screen() { upcalls.loadingScreens++; }
void load_shader_compiler() { upcalls.compilerLoads++; }
void free_all_shaders() { upcalls.shaderFrees++; }
void unload_all_meshes() {}

void LogCapture::start() { testing::internal::CaptureStdout(); }
std::string LogCapture::stop() { return testing::internal::GetCapturedStdout(); }

static LRESULT CALLBACK test_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

void GfxTest::SetUp() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);  // headless unless told otherwise
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = test_proc;
    wc.lpszClassName = "QuenmoorGfxTest";
    RegisterClassA(&wc);
    registered = true;
  }
  d3d9_clear_faults();
  upcalls = UpcallLog{};
  window = CreateWindowExA(0, "QuenmoorGfxTest", "gfx test", WS_POPUP, 0, 0, WIDTH, HEIGHT, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  set_main_window(window);
  d3d_fullscreen = false;
  ASSERT_TRUE(init_d3d(window, 0, 0));
}

void GfxTest::TearDown() {
  close_d3d();
  d3d9_clear_faults();
  set_main_window(nullptr);
  if (window) DestroyWindow(window);
}
