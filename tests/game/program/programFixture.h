#pragma once
// The game's own window (class, procedure, input) on the Win32 layer's offscreen video driver, fed with SDL
// events as a person would feed it; optionally with the device.
#include <SDL.h>
#include <gtest/gtest.h>

#include <set>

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
