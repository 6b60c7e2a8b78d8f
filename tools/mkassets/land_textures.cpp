// The asset kind "landtex": mkassets landtex <out folder> writes detail.dds and foam.dds.
#include "tools/mkassets/land_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/mkassets/bytes_io.h"
#include "tools/mkassets/dds_file.h"

namespace {

// A fixed generator, so that every build writes the same files.
struct Lcg {
  // The seed is the first state, and the multiplication wraps modulo 2^64 by design.
  u64 state;
  float next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 24 bits are used because the low bits of such a generator repeat quickly; 24 bits
    // also fit a float exactly, so the result is at least 0 and below 1.
    return float(u32(state >> 40)) / float(1 << 24);
  }
};

// Value noise on a lattice of period cells that wraps across the image.
struct WrapNoise {
  // Callers must scale the image's width to exactly this many cells, or the noise will not meet
  // itself at the border.
  int period;
  std::vector<float> lattice;
  WrapNoise(int p, u64 seed) : period(p), lattice(size_t(p) * p) {
    Lcg rnd{seed};
    for (float& v : lattice) v = rnd.next();
  }
  float at(float x, float y) const {
    const float fx = std::floor(x), fy = std::floor(y);
    const int x0 = int(fx), y0 = int(fy);
    const float tx = x - fx, ty = y - fy;
    // Smoothstep weights have zero slope at the lattice points, which hides the cell edges.
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    // The double modulo also wraps negative indices: with period 16, column 16 reads column 0 and
    // -1 reads 15.
    auto v = [&](int i, int j) { return lattice[size_t((j % period + period) % period) * period + (i % period + period) % period]; };
    const float a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * sx;
    const float b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
  }
};

u32 byte_of(float v) { return u32(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

bool write_asset(const std::string& path, const std::vector<u8>& bytes) {
  std::string error;
  if (write_bytes_file(path, bytes, &error)) return true;
  fprintf(stderr, "mkassets landtex: %s\n", error.c_str());
  return false;
}

}  // namespace

std::vector<u32> make_detail_image() {
  const int n = LAND_TEX_SIZE;
  const WrapNoise coarse(16, 11), mid(32, 12), fine(64, 13), finest(128, 14);
  std::vector<u32> img(size_t(n) * n);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      const float u = float(x) / n, v = float(y) / n;
      // The weights add up to 0.48 around 0.5, so grey stays within 0.26 to 0.74 and is never
      // clamped.
      const float g = 0.5f + 0.22f * (coarse.at(u * 16, v * 16) - 0.5f) + 0.16f * (mid.at(u * 32, v * 32) - 0.5f) +
                      0.1f * (fine.at(u * 64, v * 64) - 0.5f);
      // The whole-cell shift of 7 and 3 keeps the noise seamless while alpha samples other cells
      // of fine than the grey does.
      const float a = 0.5f + 0.3f * (finest.at(u * 128, v * 128) - 0.5f) + 0.15f * (fine.at(u * 64 + 7, v * 64 + 3) - 0.5f);
      const u32 gb = byte_of(g);
      img[size_t(y) * n + x] = (byte_of(a) << 24) | (gb << 16) | (gb << 8) | gb;
    }
  return img;
}

std::vector<u32> make_foam_image() {
  const int n = LAND_TEX_SIZE;
  std::vector<float> density(size_t(n) * n, 0.0f);
  Lcg rnd{2024};
  for (int b = 0; b < 420; b++) {
    // The draws happen in the order cx, cy, r; changing their order or number alters every later
    // bubble.
    const float cx = rnd.next() * n, cy = rnd.next() * n, r = 2.0f + rnd.next() * 7.0f;
    const int reach = int(r) + 2;
    for (int dy = -reach; dy <= reach; dy++)
      for (int dx = -reach; dx <= reach; dx++) {
        // Adding n once is enough since reach is at most 10: for int(cx) = 3 and dx = -5 the texel
        // is 254. The distance below uses the unwrapped position, so a bubble crossing the border
        // stays round.
        const int x = (int(cx) + dx + n) % n, y = (int(cy) + dy + n) % n;
        const float ex = int(cx) + dx + 0.5f - cx, ey = int(cy) + dy + 0.5f - cy;
        const float d = std::sqrt(ex * ex + ey * ey) / r;
        // a bubble: a bright rim and a faint inside
        const float rim = std::exp(-(d - 1.0f) * (d - 1.0f) * 30.0f), inside = d < 1.0f ? 0.25f : 0.0f;
        float& f = density[size_t(y) * n + x];
        // Taking the maximum keeps overlapping rims from adding up.
        f = std::max(f, std::max(rim, inside));
      }
  }
  std::vector<u32> img(size_t(n) * n);
  for (size_t i = 0; i < img.size(); i++) {
    const u32 v = byte_of(density[i]);
    img[i] = (v << 24) | (v << 16) | (v << 8) | v;
  }
  return img;
}

int run_land_textures_asset(int argc, char** argv) {
  if (argc != 1) {
    fprintf(stderr, "usage: mkassets landtex <out folder>\n");
    return 2;
  }
  const std::string dir = std::string(argv[0]) + "/";
  // A failed detail.dds skips foam.dds.
  const bool ok = write_asset(dir + "detail.dds", make_argb_dds(make_detail_image(), LAND_TEX_SIZE, LAND_TEX_SIZE)) &&
                  write_asset(dir + "foam.dds", make_argb_dds(make_foam_image(), LAND_TEX_SIZE, LAND_TEX_SIZE));
  return ok ? 0 : 1;
}
