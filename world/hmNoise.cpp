/*
 * Builds the shared permutation and jitter tables and evaluates the lattice noises from them.
 * hm_noise_init must run before the noise functions, which only read the tables. The 1D and 2D
 * noises sum fading gradient ramps from the surrounding lattice points, and the octave functions
 * add them at doubled frequency. cellular_noise sorts the candidates that cell_points gathers.
 */
#include "world/hmNoise.h"

#include <cstring>

#include "core/rnd.h"
#include "misc/qz_utils.h"

u8 noise_perm[512];
float noise_jitter[512];
const float noise_grad2[8][2] = {{0, 1}, {0, -1}, {-1, -1}, {1, -1}, {1, 0}, {-1, 0}, {-1, 1}, {1, 1}};

void hm_noise_init() {
  for (int i = 0; i < 256; ++i) noise_perm[i] = u8(i);
  for (int pass = 0; pass < 4; ++pass)
    for (int i = 0; i < 256; ++i) {
      // Swapping keeps the table a permutation whatever is drawn.
      int j = game_rnd.next() & 255;
      u8 t = noise_perm[i];
      noise_perm[i] = noise_perm[j];
      noise_perm[j] = t;
    }
  // perm_hash adds two values of up to 255, so its index reaches 510; the second copy saves a
  // wrap.
  std::memcpy(noise_perm + 256, noise_perm, 256);
  for (float& j : noise_jitter) j = game_rnd.uniform();
}

namespace {
inline float pow4(float w) {
  float w2 = w * w;
  return w2 * w2;
}
}  // namespace

float noise1d(float x) {
  const int i = floor_int(x);
  const float t = x - float(i);
  const float g0 = float(noise_grad1(i)), g1 = float(noise_grad1(i + 1));
  // Each end's weight fades to 0 at the other end, so the noise is 0 at whole x.
  const float w0 = pow4(1.0f - t * t);
  const float t1 = t - 1.0f;
  const float w1 = pow4(1.0f - t1 * t1);
  return 0.4f * (g0 * t * w0 + g1 * t1 * w1);
}

float noise2d(int period, float x, float z) {
  const int m = (period - 1) & 255;
  const int ix = floor_int(x), iz = floor_int(z);
  const float fx = x - float(ix), fz = z - float(iz);
  float sum = 0.0f;
  for (int c = 0; c < 4; ++c) {
    const int cx = c & 1, cz = c >> 1;
    const float* g = noise_grad2[perm_hash((ix + cx) & m, (iz + cz) & m) & 7];
    const float dx = fx - float(cx), dz = fz - float(cz);
    const float w = 1.0f - dx * dx - dz * dz;
    // Corners at distance 1 or more are skipped; the even power would turn their negative w into a
    // positive weight.
    if (w > 0.0f) sum += pow4(w) * (g[0] * dx + g[1] * dz);
  }
  return 2.75f * sum;
}

float fbm2d(int period, int octaves, float x, float z, float gain) {
  float sum = noise2d(period, x, z);
  float a = 1.0f;
  for (int o = 1; o < octaves; ++o) {
    // The period doubles with the coordinates, so each octave still tiles over the same area.
    period *= 2;
    x = 2.0f * x + 0.5f;
    z = 2.0f * z + 0.5f;
    a *= gain;
    sum += a * noise2d(period, x, z);
  }
  return sum;
}

float noise1d_octaves(int octaves, float x, float gain) {
  float sum = noise1d(x);
  float amplitude = gain;
  x = x * 2.0f + 0.5f;
  for (int o = 1; o < octaves; ++o) {
    sum += noise1d(x) * amplitude;
    amplitude *= gain;
    x = x * 2.0f + 0.5f;
  }
  return sum;
}

void cell_points(int bits, float* offs, float x, float z, int* ids) {
  const int m = (1 << bits) - 1;
  const int ix = floor_int(x), iz = floor_int(z);
  int k = 0;
  for (int cz = iz - 1; cz <= iz + 1; ++cz)
    for (int cx = ix - 1; cx <= ix + 1; ++cx, ++k) {
      // The hash sees 8 bits only, while ids keep all of them: with bits above 8 the jitter
      // repeats but the ids stay distinct.
      const int j = perm_hash(cx & m & 255, cz & m & 255);
      if (offs) {
        offs[2 * k] = (float(cx) + noise_jitter[2 * j]) - x;
        offs[2 * k + 1] = (float(cz) + noise_jitter[2 * j + 1]) - z;
      }
      if (ids) ids[k] = ((cz & m) << 16) | (cx & m);
    }
}

void cellular_noise(int bits, float* dist, float x, float z, int* ids, float* offs) {
  // Kept locally because the sort needs offsets and ids even when the caller wants neither.
  float points[18];
  int pointIds[9];
  cell_points(bits, points, x, z, pointIds);
  float d[5] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 0};
  int id[5] = {0, 0, 0, 0, 0};
  float o[10] = {0};
  for (int k = 0; k < 9; ++k) {
    const float ox = points[2 * k], oz = points[2 * k + 1];
    const float d2 = ox * ox + oz * oz;
    int slot = 0;
    while (slot < 4 && !(d[slot] > d2)) ++slot;
    if (slot == 4) continue;
    // Shifts farther points down to make room. With 1, 4, 9 stored, a distance of 2 takes slot 1
    // and pushes 4 and 9 on.
    for (int s = 3; s > slot; --s) {
      d[s] = d[s - 1];
      id[s] = id[s - 1];
      o[2 * s] = o[2 * s - 2];
      o[2 * s + 1] = o[2 * s - 1];
    }
    d[slot] = d2;
    id[slot] = pointIds[k];
    o[2 * slot] = ox;
    o[2 * slot + 1] = oz;
  }
  for (int s = 0; s < 4; ++s) {
    if (dist) dist[s] = d[s];
    if (ids) ids[s] = id[s];
    if (offs) {
      offs[2 * s] = o[2 * s];
      offs[2 * s + 1] = o[2 * s + 1];
    }
  }
}
