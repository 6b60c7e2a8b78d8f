/*
 * Generates the world by adding layers to one shared height map and colouring the ground along the
 * way. hm_init clears the map and calls hm_generate, which lays down two layers of noise, then
 * hills, faults and craters by chance, erodes the result, and may add newer craters and buildings
 * on top. The random choices draw from the one generator game_rnd, so adding, removing or
 * reordering a draw changes everything generated after it. The layer functions add to the heights
 * already there, which is why the map has to be cleared first.
 */
#include "world/hmGen.h"

#include <cmath>
#include <cstring>

#include "cont/qz_tempData.h"
#include "core/rnd.h"
#include "korv/log.h"
#include "korv/timer.h"
#include "world/hmErosion.h"
#include "world/hmNoise.h"
#include "world/hmStamps.h"
#include "world/hmUpcalls.h"
#include "world/hmap.h"

namespace {

// Probabilities compare the draw as a double in [0, 1).
bool chance(double p) { return double(game_rnd.next()) * 0x1p-32 < p; }

void show_item(const char* message, unsigned i, unsigned n) {
  // The half step puts the bar at the middle of the item's share: with n = 5 it runs from 0.1 to
  // 0.9. n must not be 0.
  show_loading_screen(message, (float(i) + 0.5f) / float(n));
}

// Craters at random places: depth, radius, then z before x.
void add_craters(const char* message, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    show_item(message, i, n);
    // A draw of 0.5 gives depth 0.75 and radius 12.5.
    const float depth = (game_rnd.uniform() + 1.0f) * 0.5f;
    const float radius = 15.0f * game_rnd.uniform() + 5.0f;
    const float zc = 256.0f * game_rnd.uniform();
    const float xc = 256.0f * game_rnd.uniform();
    hm_crater(hm_height, xc, zc, radius, depth);
  }
}

// The exponent of a power of two: 8 gives 3, and 1 gives 0.
int log2_tile(int tile) {
  ASSERT((tile&(tile-1))==0 && tile>0);
  int bits = 0;
  while ((1 << bits) < tile) ++bits;
  return bits;
}

// The value table of the hills and faults, indexed by the hash of a feature point's id.
inline float feature_value(const float* values, int id) { return values[perm_hash(id & 255, (id >> 16) & 255)]; }

}  // namespace

// The draws go into named variables because C++ leaves the evaluation order of arguments open. The
// first draw ends up in z and the third in x; w stays 0, so adding the result to a colour keeps
// its alpha.
float4 rnd_vec_signed(float scale) {
  const float s1 = game_rnd.uniformSigned(), s2 = game_rnd.uniformSigned(), s3 = game_rnd.uniformSigned();
  return float4(s3, s2, s1, 0.0f) * scale;
}

float4 rnd_vec(float scale) {
  const float u1 = game_rnd.uniform(), u2 = game_rnd.uniform(), u3 = game_rnd.uniform();
  return float4(u3, u2, u1, 0.0f) * scale;
}

// Starts from four lattice points at -0.5 and halves the spacing seven times, from 128 down to 1.
// Each level adds noise of 0 to a, so with amplitude 1 and roughness 0.5 the values lie between
// -0.5 and about 1.48.
void hm_fractal_noise(float* grid, float amplitude, float roughness) {
  for (int z = 0; z < HMAP_SIZE; z += 128)
    for (int x = 0; x < HMAP_SIZE; x += 128) grid[hm_index(x, z)] = -0.5f;
  // The previous level's lattice: a wrapping cell reads row 0 and column 0 as they were before the level.
  static float coarse[128 * 128];
  float a = amplitude;
  for (int d = 128; d >= 2; d /= 2) {
    const int e = d / 2, n = HMAP_SIZE / d;
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) coarse[r * n + c] = grid[hm_index(c * d, r * d)];
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        // The modulo joins the last row and column to the first, so the result tiles without a
        // seam.
        const float A = coarse[r * n + c], B = coarse[r * n + (c + 1) % n];
        const float C = coarse[((r + 1) % n) * n + c], D = coarse[((r + 1) % n) * n + (c + 1) % n];
        const int x = c * d, z = r * d;
        // Each coarse cell yields four points, weighted 9:3:3:1 by nearness to its corners. The
        // weights sum to 16, so four equal corners pass their value on unchanged before the noise
        // is added.
        grid[hm_index(x, z)] = (9.0f * A + 3.0f * B + 3.0f * C + D) / 16.0f + a * game_rnd.uniform();
        grid[hm_index(x + e, z)] = (9.0f * B + 3.0f * A + 3.0f * D + C) / 16.0f + a * game_rnd.uniform();
        grid[hm_index(x, z + e)] = (9.0f * C + 3.0f * A + 3.0f * D + B) / 16.0f + a * game_rnd.uniform();
        grid[hm_index(x + e, z + e)] = (9.0f * D + 3.0f * B + 3.0f * C + A) / 16.0f + a * game_rnd.uniform();
      }
    a *= roughness;
  }
}

// A null ramp leaves the colours alone and a landType of -1 leaves the land type. min_ht and
// max_ht are the heights added at noise 0 and 1, not limits: the noise can go below 0 and above 1.
void hm_basic_rock(const ColorRamp* ramp, int landType, float min_ht, float max_ht, u8 alpha, float roughness) {
  ASSERT(min_ht<=max_ht);
  ASSERT(min_ht>=0);
  TempData<float, HMAP_CELLS> noise(TEMP_ZERO);
  hm_fractal_noise(noise.data, 1.0f, roughness);
  const float range = max_ht - min_ht;
  for (int i = 0; i < HMAP_CELLS; ++i) {
    const float n = noise[i];
    GroundCell& g = hm_ground[i];
    if (ramp) {
      const float4 s = ramp->sample(n);
      // The sample's w serves as the blend weight below, so the alpha byte is replaced by the
      // alpha argument.
      const argb8 target((argb8(s).value & 0x00FFFFFFu) | (u32(alpha) << 24));
      argb8 c(g.color);
      c.lerp(target.toFloat4(), s.getW());
      g.color = c.value;
    }
    if (landType != -1) g.setLandType(landType);
    hm_height[i] += n * range + min_ht;
  }
}

void hm_cellular_hills(int tile, float minH, float maxH, float radius) {
  const int bits = log2_tile(tile);
  float heights[256];
  // Always 256 draws, whatever the tile count.
  for (float& h : heights) h = minH + (maxH - minH) * game_rnd.uniform();
  const float s = float(tile) / 256.0f, r2 = radius * radius;
  float offs[18];
  int ids[9];
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      cell_points(bits, offs, float(x) * s, float(z) * s, ids);
      float h = 0.0f;
      for (int k = 0; k < 9; ++k) {
        // A hill is a paraboloid: full height at its feature point, zero at radius. With radius 1,
        // a point 0.5 away gets 0.75 of the height. Taking the maximum keeps overlapping hills
        // from piling up.
        const float w = 1.0f - (offs[2 * k] * offs[2 * k] + offs[2 * k + 1] * offs[2 * k + 1]) / r2;
        if (w > 0.0f) h = std::max(h, feature_value(heights, ids[k]) * w);
      }
      hm_height[hm_index(x, z)] += h;
    }
}

void hm_block_faults(int tile, int warpTile, float minH, float maxH, float warp, int octaves, float slope) {
  const int bits = log2_tile(tile);
  float values[256];
  for (float& v : values) v = minH + (maxH - minH) * game_rnd.uniform();
  // Over the map's 256 cells x * t runs from 0 to period, which lets the warp noise wrap at the
  // edges.
  const float s = float(tile) / 256.0f, t = float(tile * warpTile) / 256.0f;
  const int period = tile * warpTile;
  // Dividing by s turns distances in feature cells into map cells, so slope does not depend on
  // tile.
  const float steepness = slope / s;
  // The warp along z at (x, z) is the warp along x at (z, x): one table serves both.
  TempData<float, HMAP_CELLS> warps(TEMP_UNINIT);
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) warps[hm_index(x, z)] = fbm2d(period, octaves, float(x) * t, float(z) * t, 0.5f);
  float dist[4];
  int ids[4];
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      const float wx = warps[hm_index(x, z)];
      const float wz = warps[hm_index(z, x)];
      cellular_noise(bits, dist, float(x) * s + warp * wx, float(z) * s + warp * wz, ids, nullptr);
      const float ha = feature_value(values, ids[0]), hb = feature_value(values, ids[1]);
      // Zero where the two nearest points are equally far, growing towards the nearest one. The
      // floor of 0.1 avoids a division by zero when both blocks have the same height.
      const float border = steepness * (std::sqrt(dist[1]) - std::sqrt(dist[0])) / std::max(std::fabs(ha - hb), 0.1f);
      float m = ha;
      if (!(border > 1.0f)) {
        // Runs from the mean of both heights at border 0 to ha at border 1, so the two sides meet
        // without a step. For ha = 10, hb = 6 and border 0.5, m is 9 and n is 100.
        m = ((ha - hb) * border + ha + hb) / 2.0f;
        const int n = int((std::max(ha, hb) - m) * 100.0f);
        if (n != 0) hm_material[hm_index(x, z)].remove(u32(n));
      }
      hm_height[hm_index(x, z)] += m;
    }
}

void hm_generate() {
  hm_noise_init();
  show_loading_screen("Adding basic rock", -1.0f);
  const float4 c1 = rnd_vec_signed(0.15f) + float4(0.3f, 0.3f, 0.3f, 1.0f);
  {
    const ColorRamp ramp(c1, c1);
    hm_basic_rock(&ramp, LAND_ROCK, 0.0f, 15.0f, 255, 0.5f);
  }
  // rnd_vec and the offset both have w = 0, so c2 keeps the w of 1 from c1.
  const float4 c2 = rnd_vec(0.4f) + c1 + float4(0.2f, 0.2f, 0.2f, 0.0f);
  {
    const ColorRamp ramp(c2, c1);
    hm_basic_rock(&ramp, LAND_ROCK, 0.0f, 20.0f, 255, 0.5f);
  }

  if (chance(0.3)) {
    const float v = game_rnd.uniform();
    hm_cellular_hills(8, 0.0f, 25.0f * v, 1.0f);
  }
  if (chance(0.3)) {
    show_loading_screen("Adding faults", -1.0f);
    const float v = game_rnd.uniform();
    hm_block_faults(8, 1, 0.0f, 30.0f * v, 0.15f, 5, 4.0f);
  }
  if (chance(0.7)) {
    // Between 5 and 9 fault lines.
    const unsigned n = game_rnd.next() % 5 + 5;
    const ColorRamp ramp(argb8(0xC8967846u).toFloat4(), argb8(0x64963C0Fu).toFloat4());
    for (unsigned i = 0; i < n; ++i) {
      show_item("Generating faults", i, n);
      const float angle = 6.2831855f * game_rnd.uniform();
      const float raise = 0.1f + 0.79999995f * game_rnd.uniform();
      const float h = game_rnd.uniform() + 1.0f;
      const float zc = 256.0f * game_rnd.uniform();
      const float xc = 256.0f * game_rnd.uniform();
      hm_fault_line(&ramp, LAND_ROCK, xc, zc, std::cos(angle), std::sin(angle), 10.0f * h, raise, 255, hm_height);
    }
  }
  if (chance(0.3)) add_craters("Adding old craters", game_rnd.next() % 20 + 3);

  // Differs from the default parameters in two values: capacity is 0.1 instead of 10 and the
  // deposition rate 0.9 instead of 0.02.
  const ErosionParams erosion(0.1f, 0.001f, 0.9f, 0.9f, 0.1f, 0.05f, 20.0f, 2.0f, float4(1.0f, 0.8f, 0.4f, 0.2f));
  hm_erode(92160, &erosion);

  // These craters and the buildings come after the erosion, so the droplets do not wear them down.
  if (chance(0.3)) add_craters("Adding new craters", game_rnd.next() % 5 + 1);
  if (chance(0.3)) {
    const unsigned n = game_rnd.next() % 30 + 10;
    for (unsigned i = 0; i < n; ++i) {
      show_item("Adding buildings", i, n);
      const u32 a = game_rnd.next(), b = game_rnd.next(), c = game_rnd.next();
      // Column from the third output, row from the second; reduced to the map before they become ints.
      hm_stamp_building(int(c & 255), int(b & 255), int(a & 0xFFFF), hm_height, false);
    }
  }

  show_loading_screen("Recentering map", -1.0f);
  const float top = hm_recenter();
  set_camera_pos(float4(0.0f, top, 0.0f, 1.0f));
  // Copied last, after every step that edits the map, so that the previous water and the target
  // heights start out equal to the current ones.
  std::memcpy(hm_water_prev, hm_water, sizeof hm_water);
  std::memcpy(hm_target_height, hm_height, sizeof hm_height);
}

bool hm_init() {
  show_loading_screen("Generating new world...", -1.0f);
  const int64_t t0 = get_ticks();
  hm_clear();
  hm_generate();
  log_line("generated hmap in %d ms", int(ticks_to_ms(get_ticks() - t0)));
  show_loading_screen("Computing shadows...", -1.0f);
  float lo, hi;
  hm_height_range(&lo, &hi);
  log_line("ht range %g .. %g", double(lo), double(hi));
  return true;
}
