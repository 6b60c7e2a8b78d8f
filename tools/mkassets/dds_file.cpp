/*
 * Builds a DDS file in memory: a 128-byte header, then the image and its mip levels, each averaged
 * from the one before, down to 1 by 1.
 */
#include "tools/mkassets/dds_file.h"

#include <algorithm>

namespace {

std::vector<u32> half_size(const std::vector<u32>& src, int w, int h, int* nw, int* nh) {
  *nw = std::max(1, w / 2);
  *nh = std::max(1, h / 2);
  std::vector<u32> out(size_t(*nw) * *nh);
  for (int y = 0; y < *nh; y++)
    for (int x = 0; x < *nw; x++) {
      u32 sum[4] = {0, 0, 0, 0};
      for (int dy = 0; dy < 2; dy++)
        for (int dx = 0; dx < 2; dx++) {
          // The clamp matters only when a side is 1, where the single row or column counts twice.
          // An odd side loses its last one: width 5 gives 2, from columns 0 to 3.
          const u32 c = src[size_t(std::min(2 * y + dy, h - 1)) * w + std::min(2 * x + dx, w - 1)];
          for (int k = 0; k < 4; k++) sum[k] += (c >> (8 * k)) & 0xFF;
        }
      u32 c = 0;
      // Adding 2 rounds to nearest: a sum of 6 gives 2, not 1.
      for (int k = 0; k < 4; k++) c |= ((sum[k] + 2) / 4) << (8 * k);
      out[size_t(y) * *nw + x] = c;
    }
  return out;
}

void put_u32(std::vector<u8>& out, size_t at, u32 v) {
  for (int k = 0; k < 4; k++) out[at + k] = u8(v >> (8 * k));
}

}  // namespace

std::vector<u8> make_argb_dds(std::vector<u32> level, int width, int height) {
  int levels = 0;
  // The longer side sets the count: 8 by 2 has sizes 8, 4, 2 and 1, so 4 levels.
  for (int s = std::max(width, height); s > 0; s /= 2) levels++;
  std::vector<u8> out(128, 0);
  put_u32(out, 0, 0x20534444);                                // "DDS "
  put_u32(out, 4, 124);
  put_u32(out, 8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000);  // caps, height, width, pitch, format, mips
  put_u32(out, 12, u32(height));
  put_u32(out, 16, u32(width));
  put_u32(out, 20, u32(width) * 4);
  put_u32(out, 28, u32(levels));
  put_u32(out, 76, 32);
  put_u32(out, 80, 0x41);  // RGB with alpha
  put_u32(out, 88, 32);
  put_u32(out, 92, 0x00FF0000);
  put_u32(out, 96, 0x0000FF00);
  put_u32(out, 100, 0x000000FF);
  put_u32(out, 104, 0xFF000000);
  put_u32(out, 108, 0x1000 | 0x400000 | 0x8);  // texture, mip map, complex
  int w = width, h = height;
  for (int i = 0; i < levels; i++) {
    for (u32 c : level)
      for (int k = 0; k < 4; k++) out.push_back(u8(c >> (8 * k)));
    if (i + 1 < levels) level = half_size(level, w, h, &w, &h);
  }
  return out;
}
