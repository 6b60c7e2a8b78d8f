/*
 * Reshapes a caller's height grid in place, by adding a noisy scarp, pulling heights down into a
 * bowl or levelling a building footprint. The fault and the building also write to hm_ground; the
 * crater touches heights alone. Crater and building average the heights under them before writing
 * any, so their result depends on the stamps applied earlier. The fault's offsets come from noise,
 * not from the heights already there.
 */
#include "world/hmStamps.h"

#include <cmath>

#include "core/rnd.h"
#include "world/hmNoise.h"
#include "world/hmap.h"

namespace {

inline float lerp1(float a, float b, float t) { return a + (b - a) * t; }

// The cell colour pulled toward the ramp's colour at t (alpha byte replaced), weighted by the ramp's alpha.
void tint_from_ramp(GroundCell& cell, const ColorRamp& ramp, float t, u8 alpha) {
  const float4 s = ramp.sample(t);
  const argb8 target((argb8(s).value & 0x00FFFFFFu) | (u32(alpha) << 24));
  argb8 c(cell.color);
  c.lerp(target.toFloat4(), s.getW());
  cell.color = c.value;
}

}  // namespace

void hm_fault_line(const ColorRamp* ramp, int landType, float x, float z, float dirX, float dirZ, float height,
                   float raise, u8 alpha, float* grid) {
  float nx = 0.0f, nz = 0.0f;
  const float len2 = dirX * dirX + dirZ * dirZ;
  if (len2 != 0.0f) {
    const float len = std::sqrt(len2);
    nx = dirX / len;
    nz = dirZ / len;
  }
  // With height 8 and raise 0.5, lo is -2, hi is 6 and base is -2, so at full strength the two
  // sides end at +4 and -4.
  const float lo = -0.25f * height, hi = 0.75f * height, base = (raise - 0.75f) * height;
  const float offset = (z + x) + 256.0f * game_rnd.uniform();
  // One entry more than the 256 whole steps of across, so that interpolating from entry 255 can
  // still read its successor.
  float mainProfile[257], detailProfile[257];
  for (int k = 0; k <= 256; ++k) {
    const float w = 0.005f * float(k) + offset;
    mainProfile[k] = noise1d_octaves(4, w, 0.5f);
    detailProfile[k] = noise1d_octaves(3, 16.0f * w, 0.5f);
  }
  for (int row = 0; row < HMAP_SIZE; ++row) {
    const float dz = wrap_centered(float(row) - z);
    for (int col = 0; col < HMAP_SIZE; ++col) {
      const float dx = wrap_centered(float(col) - x);
      const float along = nx * dx + nz * dz;
      const float across = nx * dz - nz * dx;
      const float ea = along / 64.0f, ec = across / 128.0f;
      const float e = ea * ea + ec * ec;
      if (e >= 1.0f) continue;
      const float inner = 1.0f - e;
      // Smoothstep fade: 1 at the centre, 0.5 where e is 0.5, and 0 at the ellipse's edge, so the
      // stamp meets the untouched land without a step.
      const float f = inner * inner * (3.0f - 2.0f * inner);
      const int k = floor_int(across);
      const float t = across - float(k);
      const int entry = (k + 128) & 255;
      const float main = lerp1(mainProfile[entry], mainProfile[entry + 1], t);
      const float g = lerp1(detailProfile[entry], detailProfile[entry + 1], t);
      // The noise shifts the fault line along the direction, and the fine profile varies the
      // slope: 4 per cell at g = 1, 3.3 at g = 0.
      float s = ((main + g / 16.0f) * 40.0f + along) * (4.0f - 0.7f * (1.0f - g));
      const float fLo = f * lo, fHi = f * hi;
      const int i = hm_index(col, row);
      // Clamped cells are the plateaus on either side; they are raised or sunk but keep their
      // colour and land type.
      if (s > fHi) {
        s = fHi;
      } else if (s < fLo) {
        s = fLo;
      } else {
        // A flat scarp (no height) has no position on the ramp to colour from.
        if (ramp && fHi - fLo > 0.0f) tint_from_ramp(hm_ground[i], *ramp, (s - fLo) / (fHi - fLo), alpha);
        if (landType != -1) hm_ground[i].setLandType(landType);
      }
      grid[i] += f * base + s;
    }
  }
}

void hm_crater(float* grid, float x, float z, float r, float depth) {
  const float r2 = r * r;
  double sum = 0.0;
  int count = 0;
  for (int i = ceil_int(z - r); i <= floor_int(z + r); ++i)
    for (int j = ceil_int(x - r); j <= floor_int(x + r); ++j) {
      const float dx = float(j) - x, dz = float(i) - z;
      if (dx * dx + dz * dz < r2) {
        sum += grid[hm_index(j, i)];
        ++count;
      }
    }
  // A radius too small to enclose a grid point leaves count at 0; the nearest cell's height then
  // stands in for the mean.
  const float m = count ? float(sum / count) : grid[hm_index(round_int(x), round_int(z))];
  const float rim = m - 1.5f * depth;
  const float outer = 2.0f * r, outer2 = outer * outer;
  const float rimIn = (r - 1.5f) * (r - 1.5f), rimOut = (r + 1.5f) * (r + 1.5f);
  for (int i = ceil_int(z - outer); i <= floor_int(z + outer); ++i)
    for (int j = ceil_int(x - outer); j <= floor_int(x + outer); ++j) {
      const float dx = float(j) - x, dz = float(i) - z;
      const float t = dx * dx + dz * dz;
      if (!(t < outer2)) continue;
      const float dist = std::sqrt(t);
      // q runs from -1 to 1 across the 1.5 cells on either side of the rim, so u peaks at 1 on the
      // rim and reaches 0 where the blend stops.
      const float q = (dist - r) * 0.6666667f;
      const float u = 1.0f - q * q;
      float& cell = grid[hm_index(j, i)];
      if (t < r2) {
        float v = m - std::sqrt(r2 - t) * depth;
        if (t > rimIn) v += u * (rim - v);
        if (v < cell) cell = v;
      } else {
        float v = m - depth * (dist - r);
        const float k = 1.0f - (dist - r) / r;
        if (t < rimOut) v += u * (rim - v);
        // The pull fades to nothing at twice the radius. With r 4, depth 1 and m 10, a cell of
        // height 10 at distance 6 has v 8 and k 0.5, so it drops to 9.5.
        if (v < cell) cell += k * k * (v - cell);
      }
    }
}

void hm_stamp_building(int x, int z, int sel, float* grid, bool keepBase) {
  const BuildingTemplate& T = sel == -1 ? building_templates[0] : building_templates[u32(sel) % 3 + 1];
  // Unsigned, so that any int position wraps onto its cell without overflow.
  const int x0 = int((u32(x) - u32(T.w / 2)) & 255), z0 = int((u32(z) - u32(T.h / 2)) & 255);
  double sum = 0.0, own = 0.0;
  for (int i = 0; i <= T.h; ++i)
    for (int j = 0; j <= T.w; ++j) {
      sum += grid[hm_index(x0 + j, z0 + i)];
      own += T.cornerHeight(j, i);
    }
  // Over ground that already carries this template, removing its own heights recovers the old
  // base, so stamping again doesn't lift the building.
  if (keepBase) sum -= own;
  const double base = sum / ((T.w + 1) * (T.h + 1));
  for (int i = 0; i <= T.h; ++i)
    for (int j = 0; j <= T.w; ++j) grid[hm_index(x0 + j, z0 + i)] = float(base + T.cornerHeight(j, i));
  for (int i = 0; i < T.h; ++i)
    for (int j = 0; j < T.w; ++j) {
      const int tile = T.tile(j, i);
      if (tile < 0) continue;
      GroundCell& cell = hm_ground[hm_index(x0 + j, z0 + i)];
      // The colour is passed back in to survive the reset, and the tile is set afterwards.
      cell.set(cell.color, 0, LAND_BUILDING, 0);
      cell.setTile(tile, T.variant(j, i) & 7);  // the character's low three bits
    }
}
