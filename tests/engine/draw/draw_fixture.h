// One device for the whole run on an offscreen window of 320 x 240, a program directory of its own with the
// text and debug shaders and a test font, and helpers that render a frame and read it back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "misc/qz_types.h"

constexpr int SCREEN_W = 320, SCREEN_H = 240;

// The test font: 128 x 256 (cells 8 x 16). Code c in 33..126 and 200 has ink in cell columns 1 to
// 1 + ink_width(c) (exclusive) over the whole cell height; every other code is empty.
int ink_width(int c);
// Writes the test font as font.tga into the program directory.
void write_test_font();

// The frame as shown, rows top first.
struct Shot {
  int width = 0, height = 0;
  std::vector<u32> px;
  u32 at(int x, int y) const { return px[size_t(y) * width + x]; }
  // The smallest box (x0, y0 inclusive, x1, y1 exclusive; y from the top) of pixels of that colour;
  // all zero when there are none.
  struct Box {
    int x0, y0, x1, y1;
    bool operator==(const Box& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
  };
  Box box(u32 color) const;
  int count(u32 color) const;
};
std::ostream& operator<<(std::ostream& os, const Shot::Box& b);

// Clears the back buffer to black, runs draw inside a scene, presents and captures.
Shot render(const std::function<void()>& draw);
// Captures what was presented last.
Shot capture();

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir;  // the program directory, with its trailing '/'
};

// Captures standard output (the log) between start and stop.
void log_start();
std::string log_stop();
