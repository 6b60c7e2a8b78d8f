#include "tools/mkassets/effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/mkassets/bytes_io.h"

namespace {

u32 white_glow(float intensity) {
  const u32 v = u32(std::lround(std::clamp(intensity, 0.0f, 1.0f) * 255.0f));
  return (v << 24) | (v << 16) | (v << 8) | v;
}

// Averages 2 x 2 texels per channel; a side of 1 stays 1.
std::vector<u32> half_size(const std::vector<u32>& src, int w, int h, int* nw, int* nh) {
  *nw = std::max(1, w / 2);
  *nh = std::max(1, h / 2);
  std::vector<u32> out(size_t(*nw) * *nh);
  for (int y = 0; y < *nh; y++)
    for (int x = 0; x < *nw; x++) {
      u32 sum[4] = {0, 0, 0, 0};
      for (int dy = 0; dy < 2; dy++)
        for (int dx = 0; dx < 2; dx++) {
          const u32 c = src[size_t(std::min(2 * y + dy, h - 1)) * w + std::min(2 * x + dx, w - 1)];
          for (int k = 0; k < 4; k++) sum[k] += (c >> (8 * k)) & 0xFF;
        }
      u32 c = 0;
      for (int k = 0; k < 4; k++) c |= ((sum[k] + 2) / 4) << (8 * k);
      out[size_t(y) * *nw + x] = c;
    }
  return out;
}

void put_u32(std::vector<u8>& out, size_t at, u32 v) {
  for (int k = 0; k < 4; k++) out[at + k] = u8(v >> (8 * k));
}

}  // namespace

std::vector<u32> make_effects_image() {
  std::vector<u32> img(size_t(EFFECTS_W) * EFFECTS_H, 0);
  const float PI = 3.14159265f;
  // The strip: a soft core across it, pulsing four times along u so that its sliding shows.
  for (int y = 0; y < EFFECTS_H / 2; y++)
    for (int x = 0; x < EFFECTS_W; x++) {
      const float across = (y + 0.5f) / (EFFECTS_H / 2) - 0.5f;
      const float core = std::exp(-(across * across) / (0.17f * 0.17f)) - 0.0316f;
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

std::vector<u8> make_effects_dds() {
  int levels = 0;
  for (int s = std::max(EFFECTS_W, EFFECTS_H); s > 0; s /= 2) levels++;
  std::vector<u8> out(128, 0);
  put_u32(out, 0, 0x20534444);                            // "DDS "
  put_u32(out, 4, 124);
  put_u32(out, 8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000);  // caps, height, width, pitch, format, mips
  put_u32(out, 12, EFFECTS_H);
  put_u32(out, 16, EFFECTS_W);
  put_u32(out, 20, EFFECTS_W * 4);
  put_u32(out, 28, u32(levels));
  put_u32(out, 76, 32);
  put_u32(out, 80, 0x41);  // RGB with alpha
  put_u32(out, 88, 32);
  put_u32(out, 92, 0x00FF0000);
  put_u32(out, 96, 0x0000FF00);
  put_u32(out, 100, 0x000000FF);
  put_u32(out, 104, 0xFF000000);
  put_u32(out, 108, 0x1000 | 0x400000 | 0x8);  // texture, mip map, complex
  std::vector<u32> level = make_effects_image();
  int w = EFFECTS_W, h = EFFECTS_H;
  for (int i = 0; i < levels; i++) {
    for (u32 c : level)
      for (int k = 0; k < 4; k++) out.push_back(u8(c >> (8 * k)));
    if (i + 1 < levels) level = half_size(level, w, h, &w, &h);
  }
  return out;
}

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
