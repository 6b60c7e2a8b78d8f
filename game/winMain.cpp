// The game program: start-up in its fixed order, the main loop, the shutdown.
#include <cstdlib>

#include "core/rnd.h"
#include "game/game.h"
#include "game/mainLoop.h"
#include "game/settings.h"
#include "game/window.h"
#include "korv/d3d_device.h"
#include "korv/dirWatch.h"
#include "korv/font.h"
#include "korv/gpuStats.h"
#include "korv/input.h"
#include "korv/log.h"
#include "korv/paths.h"
#include "korv/timer.h"
#include "world/hmUpcalls.h"

// The normal end and the fatal path share it; every step is safe before its system started.
static void app_shutdown() {
  log_line("closing...");
  // The game, font, GPU readings and device close in the reverse of their start-up order, so the
  // device outlasts the systems started after it.
  game_shutdown();
  font_close();
  gpu_stats_close();
  close_d3d();
  dir_watch_close();
  input_end_frame();
  log_line("closed all systems");
}

static void get_work_area(RECT* work) {
  // The work area leaves out the taskbar; if the query fails, the whole primary screen is used.
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, work, 0))
    *work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

static HWND create_main_window() {
  if (cfg_fullscreen) {
    HWND w = CreateWindowExA(WS_EX_TOPMOST, WINDOW_CLASS_NAME, app_title, WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, nullptr,
                             nullptr, program_instance, nullptr);
    if (w) ShowWindow(w, SW_SHOW);
    return w;
  }
  RECT work;
  get_work_area(&work);
  RECT r;
  // Centres the client area: a width of 1280 in a work area from 0 to 1920 starts at 320.
  r.left = work.left + (work.right - work.left - cfg_width) / 2;
  r.top = work.top + (work.bottom - work.top - cfg_height) / 2;
  r.right = r.left + cfg_width;
  r.bottom = r.top + cfg_height;
  // Grows the rectangle by the frame and title, so the client area, not the outer window, gets the
  // configured size.
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_APPWINDOW);
  HWND w = CreateWindowExA(WS_EX_APPWINDOW, WINDOW_CLASS_NAME, app_title, WS_OVERLAPPEDWINDOW, r.left, r.top,
                           cfg_width > 0 ? r.right - r.left : CW_USEDEFAULT,
                           cfg_height > 0 ? r.bottom - r.top : CW_USEDEFAULT, nullptr, nullptr, program_instance,
                           nullptr);
  // A configured width of 0 means a maximised window; WinMain then reads the real size back.
  if (w) ShowWindow(w, cfg_width > 0 ? SW_SHOWNORMAL : SW_MAXIMIZE);
  return w;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  app_title = "Quenmoor 0.08 DEMO";
  // Set before anything is started, so that a fatal error during start-up also goes through
  // app_shutdown.
  set_shutdown_routine(app_shutdown);
  program_instance = instance;
  // Without a module directory the path becomes an empty string rather than whatever the buffer
  // held.
  if (!get_module_dir(app_dir, sizeof(app_dir))) app_dir[0] = 0;
  log_line("app path: '%s'", app_dir);

  timer_init();
  game_rnd.state = u64(get_ticks());
  max_catch_up = 5;
  // Twenty game ticks per second, measured in timer units: a rate of 10,000,000 gives 500,000. The
  // minimum of 1 keeps the interval from becoming zero with a very coarse timer.
  tick_interval = get_tick_rate() / 20 < 1 ? 1 : get_tick_rate() / 20;
  const int64_t startTime = get_ticks();
  program_start_time = startTime;

  // Nothing has started yet, so the failure is reported here rather than through the fatal path; it
  // must not look like a normal end.
  if (!register_window_class()) exit(1);
  // Must come before the window is created, which depends on the fullscreen flag and the
  // configured size.
  load_settings();
  d3d_fullscreen = cfg_fullscreen;

  HWND window = create_main_window();
  if (!window) fatal_error("can't create the game window");  // the window layer has said why
  set_main_window(window);
  RECT client;
  GetClientRect(window, &client);
  // Sizes left at 0 take the window's actual client size, and must be filled in before init_d3d
  // receives them.
  if (cfg_width == 0) cfg_width = client.right - client.left;
  if (cfg_height == 0) cfg_height = client.bottom - client.top;

  dir_watch_open();
  input_init(window);
  if (!init_d3d(window, cfg_width, cfg_height)) fatal_error("can't create the Direct3D device");
  if (d3d_fullscreen) clip_cursor(window);

  gpu_stats_init();
  font_init();
  // Comes after the device and the font, which it needs to draw, and before game_init, so that
  // something is on the screen while the game loads.
  show_loading_screen("Loading...", -1.0f);
  game_init();

  // Covers the time from the timer's start to the end of game_init.
  log_line("total start-up time: %d ms", int(ticks_to_ms(get_ticks() - startTime)));
  log_line("free video memory: %u MB", get_free_video_memory() >> 20);

  main_loop();
  // A normal exit calls this directly; the fatal path reaches the same routine through
  // set_shutdown_routine.
  app_shutdown();
  return 0;
}
