#pragma once
// The game's own window (class, procedure, input) on the Win32 layer's offscreen video driver, fed with SDL
// events as a person would feed it; optionally with the device.
#include <SDL.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "misc/qz_types.h"

#include "win32.h"

class ProgramWindow : public ::testing::Test {
 protected:
  static constexpr int WIDTH = 640, HEIGHT = 360;
  HWND window = nullptr;
  std::set<SDL_Scancode> held;  // released at the end of the test, so no key stays down into the next

  void SetUp() override;
  void TearDown() override;
  // Creates the device for the window at its client size.
  void startDevice();
  // Queues the key's SDL event and pumps it through the window procedure.
  void key(bool down, SDL_Scancode sc);
  void tap(SDL_Scancode sc);
  void button(bool down, Uint8 sdlButton, int x, int y);
  void moveMouse(int x, int y);
  void pump();
};

// The front buffer as the window shows it, copied out: 0xFFRRGGBB, top row first.
struct ShownFrame {
  int width = 0, height = 0;
  std::vector<u32> px;
  u32 at(int x, int y) const { return px[size_t(y) * width + x]; }
};
// The presented frame (empty, with a failed expectation, when it cannot be read).
ShownFrame capture_shown_frame();
