// Recording stand-ins for what the renderer calls above itself, and a device on a hidden window.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "d3d9_testing.h"
#include "korv/d3d_device.h"

struct UpcallLog {
  int renders = 0;
  float lastLag = -1;
  int resizes = 0;
  int loadingScreens = 0;
  int compilerLoads = 0;
  int shaderFrees = 0;
  int resizeWidth = 0, resizeHeight = 0;  // screen size seen by the last game_on_resize
  std::function<void()> scene;           // what game_render draws, when set
};
extern UpcallLog upcalls;

// Captures standard output (the log) between start and stop.
class LogCapture {
 public:
  void start();
  std::string stop();
};

class GfxTest : public ::testing::Test {
 protected:
  static constexpr int WIDTH = 96, HEIGHT = 64;
  void SetUp() override;
  void TearDown() override;
  HWND window = nullptr;
};
