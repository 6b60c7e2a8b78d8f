/*
 * Advances the water grid by one step in four passes: flows are smoothed from a copy of the old
 * grid, slopes then change them, the depths are copied, and water moves. A cell's flowX crosses
 * its face towards x + 1 and its flowZ the face towards z + 1, so outflow to the left or up is the
 * neighbour's negative flow. Regrouping the float arithmetic can change rounding, and with it the
 * bits the fast step is compared with.
 */
#include "tests/world/waterReference.h"

#include <algorithm>
#include <cstring>

#include "world/hmap.h"

void reference_simulate_water(float dt) {
  const float damping = std::max(0.0f, 1.0f - 0.1f * dt), k = 10.0f * dt, out = 4.0f * dt;
  // Capping m at 1 keeps self at a third or more, so a large dt ends in a plain three-cell mean.
  const float decay = std::max(0.0f, 1.0f - 5.0f * dt), m = std::min(dt, 1.0f);
  const float side = m * 0.33333334f, self = 1.0f - 2.0f * m * 0.33333334f;

  std::memcpy(hm_water_prev, hm_water, sizeof hm_water);
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      WaterCell& w = hm_water[hm_index(x, z)];
      const WaterCell& p = hm_water_prev[hm_index(x, z)];
      w.flowX = (hm_water_prev[hm_index(x - 1, z)].flowX + hm_water_prev[hm_index(x + 1, z)].flowX) * side + p.flowX * self;
      w.flowZ = (hm_water_prev[hm_index(x, z - 1)].flowZ + hm_water_prev[hm_index(x, z + 1)].flowZ) * side + p.flowZ * self;
    }
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      WaterCell& w = hm_water[hm_index(x, z)];
      const float d = w.depth, h = hm_height[hm_index(x, z)];
      const float dR = hm_water[hm_index(x + 1, z)].depth, hR = hm_height[hm_index(x + 1, z)];
      const float dD = hm_water[hm_index(x, z + 1)].depth, hD = hm_height[hm_index(x, z + 1)];
      // How much water could cross to the right: limited by the depth here and by how far the
      // surface stands above the neighbour's ground.
      float outOk = std::max(0.0f, std::min(d, d + h - hR));
      float inOk = std::max(0.0f, std::min(dR, dR + hR - h));
      float flowX = w.flowX;
      // The old flow is cut before the slope term is added, so a blocked face can still start
      // moving in this step.
      if ((flowX >= 0 && outOk <= 0) || (flowX < 0 && inOk <= 0)) {
        flowX = 0;
        w.foam += 0.1f;
      }
      const float ax = ((d + h) - (dR + hR)) * k;
      flowX = flowX * damping + ax;
      outOk = std::max(0.0f, std::min(d, d + h - hD));
      inOk = std::max(0.0f, std::min(dD, dD + hD - h));
      if ((w.flowZ >= 0 && outOk <= 0) || (w.flowZ < 0 && inOk <= 0)) {
        w.flowZ = 0;
        w.foam += 0.1f;
      }
      const float az = ((d + h) - (dD + hD)) * k;
      w.flowZ = w.flowZ * damping + az;
      w.foam = std::min(1.0f, 3.2f * (ax * ax + az * az) + decay * w.foam);
      w.flowX = flowX;
    }
  // Outflow is worked out from this copy, so water received earlier in the sweep is not passed on
  // again.
  for (int i = 0; i < HMAP_CELLS; ++i) hm_water_depth[i] = hm_water[i].depth;
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      const int c = hm_index(x, z), l = hm_index(x - 1, z), u = hm_index(x, z - 1);
      const int r = hm_index(x + 1, z), dn = hm_index(x, z + 1);
      const float d = hm_water_depth[c];
      if (d <= 0) continue;
      const float s = hm_height[c] + d;
      float left = -hm_water[l].flowX, up = -hm_water[u].flowZ, right = hm_water[c].flowX, down = hm_water[c].flowZ;
      if (left < 0 || hm_height[l] > s) left = 0;
      if (up < 0 || hm_height[u] > s) up = 0;
      if (right < 0 || hm_height[r] > s) right = 0;
      if (down < 0 || hm_height[dn] > s) down = 0;
      const float sum = down + right + left + up;
      float total = sum * out;
      // This also skips a sum of 0, which would otherwise be the divisor below.
      if (total <= 0.001f) continue;
      // A cell gives at most what it held. With dt 0.05, depth 1 on flat dry land has four flows
      // of 0.5: total 0.4, ratio 0.2, so each neighbour gets 0.1 and 0.6 stays.
      total = std::min(total, d);
      const float ratio = total / sum;
      hm_water[c].depth -= total;
      hm_water[l].depth += ratio * left;
      hm_water[u].depth += ratio * up;
      hm_water[r].depth += ratio * right;
      hm_water[dn].depth += ratio * down;
    }
}
