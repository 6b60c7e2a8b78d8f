// Disc-shaped edits of water, scorch marks and target heights made by the game's objects.
#include <algorithm>
#include <cmath>

#include "misc/qz_utils.h"
#include "world/hmap.h"

namespace {

// Calls f(cell index, squared distance) for every cell strictly inside the disc, row by row.
template <class F>
void for_disc(const float4& p, float r, F f) {
  const float x = p.getX(), z = p.getZ(), r2 = r * r;
  const int j0 = floor_int(x - r) + 1, j1 = floor_int(x + r);
  const int i0 = floor_int(z - r) + 1, i1 = floor_int(z + r);
  for (int i = i0; i <= i1; ++i) {
    const float dz = float(i) - z;
    for (int j = j0; j <= j1; ++j) {
      const float dx = float(j) - x;
      const float d2 = dx * dx + dz * dz;
      if (d2 < r2) f(hm_index(j, i), d2, r2);
    }
  }
}

}  // namespace

void hm_add_water_disc(const float4& p, float r, float amount) {
  for_disc(p, r, [amount](int c, float d2, float r2) {
    float& depth = hm_water[c].depth;
    depth = std::max(0.0f, depth + amount * (1.0f - d2 / r2));
  });
}

void hm_scorch(const float4& p, float r) {
  const float4 dark(0.1f, 0.1f, 0.1f, 1.0f);
  for_disc(p, r, [&dark](int c, float d2, float r2) {
    float& depth = hm_water[c].depth;
    if (depth > 0.0f)
      depth -= std::min(depth, std::sqrt(r2 - d2));
    else
      hm_ground[c].blendOverlay(dark, 1.0f - d2 / r2, MARK_SCORCHED);
  });
}

void hm_add_water_ball(const float4& p, float r) {
  for_disc(p, r, [](int c, float d2, float r2) { hm_water[c].depth += std::sqrt(r2 - d2); });
}

void hm_raise_land(const float4& p, float r, float k) {
  const float rk = r * k;
  for_disc(p, r, [rk](int c, float d2, float r2) { hm_target_height[c] += rk * (1.0f - d2 / r2); });
}
