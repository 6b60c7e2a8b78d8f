/*
 * Opens a Direct3D device on a 64 x 64 window for the fuzz targets and defines the settings and
 * drawing functions the renderer expects, the functions with empty bodies. The window is made
 * first, since the device is opened on it, and a failure of either ends the run.
 */
#include "fuzz_device.h"

#include <cstdlib>

#include "fuzz_support.h"
#include "korv/d3d_device.h"
#include "korv/d3d_game.h"
#include "korv/paths.h"
#include "win32.h"

// The program's side of the renderer: nothing is drawn here.
bool cfg_vsync = false;
bool cfg_msaa = false;
bool cfg_no_scene_rt = true;
void game_render(float) {}
void game_on_resize() {}
void draw_loading_screen() {}

namespace fuzz {

namespace {

LRESULT CALLBACK window_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

}  // namespace

void init_device() {
    // Set before the first window, when SDL picks its video driver; the 0 keeps a driver already
    // chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = "QuenmoorFuzz";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "QuenmoorFuzz", "fuzz", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                                  nullptr);
    if (!window) fail("device", "can't create the window");
    set_main_window(window);
    d3d_fullscreen = false;
    if (!init_d3d(window, 0, 0)) fail("device", "can't open the device");
}

}  // namespace fuzz
