/*
 * Drives the game's real window from tests. Set-up registers the class once, creates and shows a
 * window and starts input on it; the input helpers then build SDL events, push them on SDL's queue
 * and pump, so that the window procedure has handled each one before the helper returns. Tear-down
 * undoes this in order: objects, held keys, device, window, then the shared flags. A test that
 * needs the device starts it itself, and can then copy out the shown picture.
 */
#include "programFixture.h"

#include <cstdlib>

#include "game/compiler/gameobj.h"
#include "game/mainLoop.h"
#include "game/window.h"
#include "korv/d3d_device.h"
#include "korv/input.h"
#include "korv/paths.h"
#include "korv/timer.h"
#include "win32_sdl.h"

void ProgramWindow::SetUp() {
  // The device's driver runs threads: a death test re-runs the program rather than fork it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The last 0 keeps a driver already chosen in the environment.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  timer_init();
  // A class name can be registered only once in a process, while this runs for every test.
  static bool registered = false;
  if (!registered) {
    ASSERT_TRUE(register_window_class());
    registered = true;
  }
  d3d_fullscreen = false;
  window = CreateWindowExA(WS_EX_APPWINDOW, WINDOW_CLASS_NAME, "program test", WS_OVERLAPPEDWINDOW, 0, 0, WIDTH,
                           HEIGHT, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  set_main_window(window);
  input_init(window);
  pump();
  input_end_frame();
}

void ProgramWindow::TearDown() {
  // The program keeps its spell bar to the end; a test leaves nothing behind.
  destroy_all_objects();
  for (Spell* s : Spell::instances) s->kill();
  purge_killed();
  // A copy, because key(false, ...) erases from held, which would invalidate the iterator of a
  // loop over it.
  const std::set<SDL_Scancode> keys = held;
  for (SDL_Scancode sc : keys) key(false, sc);
  close_d3d();
  input_end_frame();
  set_main_window(nullptr);
  if (window) DestroyWindow(window);
  pump();
  // Cleared only after the pump, since destroying the window posts a quit that the pump turns into
  // this flag.
  quit_requested = false;
  window_active = false;
  mouse_look_active = false;
  d3d_fullscreen = false;
}

void ProgramWindow::startDevice() { ASSERT_TRUE(init_d3d(window, WIDTH, HEIGHT)); }

void ProgramWindow::pump() { pump_messages(); }

void ProgramWindow::key(bool down, SDL_Scancode sc) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SDL_GetWindowID(win32_sdl_window(window));
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  SDL_PushEvent(&e);
  pump();
  if (down)
    held.insert(sc);
  else
    held.erase(sc);
}

void ProgramWindow::tap(SDL_Scancode sc) {
  key(true, sc);
  key(false, sc);
}

void ProgramWindow::button(bool down, Uint8 sdlButton, int x, int y) {
  SDL_Event e = {};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = SDL_GetWindowID(win32_sdl_window(window));
  e.button.button = sdlButton;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
  pump();
}

void ProgramWindow::moveMouse(int x, int y) {
  SDL_Event e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(win32_sdl_window(window));
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  pump();
}

ShownFrame capture_shown_frame() {
  ShownFrame f;
  int pitch = 0;
  const u8* shown = static_cast<const u8*>(capture_front_buffer(&f.width, &f.height, &pitch));
  EXPECT_NE(shown, nullptr);
  if (!shown) return f;
  // The pitch is in bytes and may exceed width * 4, so each row is found from it before the cast
  // to pixels. The top byte is forced to FF, so comparisons depend on colour alone.
  for (int y = 0; y < f.height; y++)
    for (int x = 0; x < f.width; x++) f.px.push_back(reinterpret_cast<const u32*>(shown + y * pitch)[x] | 0xFF000000u);
  release_front_buffer_capture();
  return f;
}
