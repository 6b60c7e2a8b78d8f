#pragma once
// A window of the layer whose procedure records every message it gets, under SDL's offscreen driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "win32.h"
#include "win32_sdl.h"

struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  SHORT keyState;  // GetKeyState of the message's key or button while the procedure runs
};

class RecordedWindow : public ::testing::Test {
 public:
  static void received_add(const Received& r) { received.push_back(r); }

 protected:
  static std::vector<Received> received;
  HWND window = nullptr;

  void SetUp() override;
  void TearDown() override;
  // A fresh window at (10, 20), client 320 x 240, shown and with its start-up messages dropped.
  void open_window();
  // Removes and dispatches every waiting message; returns what the procedure got meanwhile.
  std::vector<Received> pump();
  Uint32 sdl_id() const { return SDL_GetWindowID(win32_sdl_window(window)); }

 public:  // the event helpers serve tables of cases too

  void push_key(bool down, SDL_Scancode scancode, SDL_Keycode sym = SDLK_UNKNOWN, bool repeat = false);
  void push_motion(int x, int y);
  void push_button(bool down, Uint8 button, int x, int y);
  void push_wheel(int y, bool flipped);
  void push_window_event(Uint8 event, int data1 = 0, int data2 = 0);
};
