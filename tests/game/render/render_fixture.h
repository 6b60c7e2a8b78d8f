// One device for the whole program on a hidden window of the offscreen video driver, the program directory
// of the build (shaders, meshes and textures as the game finds them), the object renderers bound once; and
// a camera looking at a spot of the map.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/math.h"
#include "misc/qz_types.h"

class RenderTest : public ::testing::Test {
 public:
  static constexpr int WIDTH = 640, HEIGHT = 360;

 protected:
  void SetUp() override;     // statistics reset, every batch, tile and trail empty
  void TearDown() override;  // the same again, so no test leaves records behind
};

// view_proj, view_proj_extent, camera_matrix and view_center for a camera at eye looking at target, with
// the game's projection for the test target's size; the frame's vertex constants c0-c4 are set.
void look_at(float4 eye, float4 target);

// The frame's sun (direction towards it) and sky as the lit shaders read them: ambient sky light, the sun's
// light on the ground, no haze. SetUp sets a bright day.
void set_test_light(float4 sunDir, float4 ambient, float4 sunLight);

// Draws `scene` into the back buffer (cleared to colour) and reads it back, top row first, 0xAARRGGBB.
std::vector<u32> draw_and_read(u32 clearColor, void (*scene)());
// Saves the pixels as a PNG in the test program's own folder (testing::TempDir()) and answers the path.
std::string save_png(const std::vector<u32>& pixels, const char* name);

// The fixture's directory of the build's program files, with its trailing '/'.
std::string run_dir();
