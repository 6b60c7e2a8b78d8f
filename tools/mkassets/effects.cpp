/*
 * Computes the trail strip and the head's glow as float intensities, each in its own rows, and
 * turns them into pixels through one clamping helper. The command handler packs that image into a
 * DDS and writes it, returning 2 for a wrong argument count and 1 for a failed write.
 */
#include "tools/mkassets/effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/mkassets/bytes_io.h"
#include "tools/mkassets/dds_file.h"

namespace {

u32 white_glow(float intensity) {
  const u32 v = u32(std::lround(std::clamp(intensity, 0.0f, 1.0f) * 255.0f));
  return (v << 24) | (v << 16) | (v << 8) | v;
}

}  // namespace

std::vector<u32> make_effects_image() {
  std::vector<u32> img(size_t(EFFECTS_W) * EFFECTS_H, 0);
  const float PI = 3.14159265f;
  // The strip: a soft core across it, pulsing four times along u so that its sliding shows.
  for (int y = 0; y < EFFECTS_H / 2; y++)
    for (int x = 0; x < EFFECTS_W; x++) {
      const float across = (y + 0.5f) / (EFFECTS_H / 2) - 0.5f;
      // The subtraction pushes the tails below zero, which white_glow clamps to black: at y = 5
      // across is about -0.328, exp gives 0.024 and core is negative.
      const float core = std::exp(-(across * across) / (0.17f * 0.17f)) - 0.0316f;
      // A whole number of waves, 64 texels each, lets the strip repeat in u without a jump.
      const float pulse = 0.7f + 0.3f * std::sin(2.0f * PI * 4.0f * (x + 0.5f) / EFFECTS_W);
      img[size_t(y) * EFFECTS_W + x] = white_glow(core * pulse);
    }
  // The head's glow, falling to black a texel inside its square.
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      const float dx = (x + 0.5f - 16.0f) / 15.0f, dy = (y + 0.5f - 16.0f) / 15.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      const float g = r < 1.0f ? (1.0f - r) * (1.0f - r) : 0.0f;
      img[size_t(y + EFFECTS_H / 2) * EFFECTS_W + x] = white_glow(g);
    }
  return img;
}

std::vector<u8> make_effects_dds() { return make_argb_dds(make_effects_image(), EFFECTS_W, EFFECTS_H); }

int run_effects_asset(int argc, char** argv) {
  if (argc != 1) {
    fprintf(stderr, "usage: mkassets effects <out.dds>\n");
    return 2;
  }
  std::string error;
  if (!write_bytes_file(argv[0], make_effects_dds(), &error)) {
    fprintf(stderr, "mkassets effects: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
