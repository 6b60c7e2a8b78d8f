// The droplet loop written plainly, cell by cell; the fast erosion must match it bit for bit.
#include "tests/world/erosionReference.h"

#include <algorithm>
#include <cmath>

#include "cont/qz_tempData.h"
#include "core/color.h"
#include "core/rnd.h"
#include "world/hmap.h"

namespace {

constexpr int MAX_STEPS = 1024;

// Per cell within one call: sediment deposited and not yet eroded again, and rock eroded beyond that.
struct SedimentBalance {
  float deposited, eroded;
};

struct Droplet {
  float px, pz;  // position
  int cx, cz;    // its cell
  float fx, fz;  // fractions within the cell
  float sediment;
  float4 color;  // of the sediment
};

struct Eroder {
  const ErosionParams& p;
  // Zeroed once per Eroder, so the balance carries over from droplet to droplet within one
  // reference_erode call.
  TempData<SedimentBalance, HMAP_CELLS> balance{TEMP_ZERO};

  explicit Eroder(const ErosionParams& params) : p(params) {}

  // a at the droplet's position, spread over its cell's corners by the bilinear weights.
  void deposit(const Droplet& d, float a) {
    const float gx = 1.0f - d.fx, gz = 1.0f - d.fz;
    const float weights[4] = {gx * gz, d.fx * gz, gx * d.fz, d.fx * d.fz};
    const int cells[4] = {hm_index(d.cx, d.cz), hm_index(d.cx + 1, d.cz), hm_index(d.cx, d.cz + 1),
                          hm_index(d.cx + 1, d.cz + 1)};
    for (int k = 0; k < 4; ++k) {
      const float q = a * weights[k];
      // Nothing arrives: the cell, its colour and its scorch mark stay as they are.
      if (q == 0.0f) continue;
      const int c = cells[k];
      balance[c].deposited += q;
      hm_height[c] += q;
      GroundCell& g = hm_ground[c];
      // A deposit wipes the scorch overlay except under MARK_KEEP_OVERLAY; erode clears it
      // whatever the mark.
      if (g.mark() != MARK_KEEP_OVERLAY) g.clearScorch();
      argb8 col(g.color);
      // The blend towards the sediment's colour grows with the amount: near 0 for a thin layer,
      // approaching 1 for a thick one.
      col.lerp(d.color, 1.0f - std::exp(-q * p.darkening));
      g.color = col.value;
    }
  }

  // A taken with the radius-2 kernel around the droplet's position; the sediment takes the rock's colour.
  void erode(Droplet& d, float a) {
    // The load before this step. It stays fixed through the loop and d.sediment grows only at the
    // end, so each cell is weighed against the same amount.
    const float s = d.sediment;
    const float4 sand = p.depositColor * p.depositColor.getW();
    const float keep = 1.0f - p.depositColor.getW();
    // The position lies in [cz, cz + 1), so these four rows, and likewise the four columns,
    // include each cell closer than 2.
    for (int row = d.cz - 1; row <= d.cz + 2; ++row) {
      const float dz = float(row) - d.pz;
      for (int col = d.cx - 1; col <= d.cx + 2; ++col) {
        const float dx = float(col) - d.px;
        const float w = 1.0f - (dx * dx + dz * dz) * 0.25f;
        if (w <= 0.0f) continue;
        // The factor is 1 / (2 pi): the kernel 1 - d^2 / 4 integrates to 2 pi over its disc of
        // radius 2, so the cells together lose about a.
        const float e = w * 0.15915494f * a;
        const int c = hm_index(col, row);
        hm_height[c] -= e;
        SedimentBalance& b = balance[c];
        if (b.deposited >= e) {
          b.deposited -= e;
        } else {
          b.eroded += e - b.deposited;
          b.deposited = 0.0f;
        }
        GroundCell& g = hm_ground[c];
        g.clearScorch();
        const float total = e + s;
        // The share of the old load in the mix, by amount: s = 3 and e = 1 keep 0.75 of the old
        // colour. The test avoids 0 / 0 when both are zero.
        const float r = total > 0.0f ? s / total : 0.0f;
        const float4 rock = argb8(g.color).toFloat4() * keep + sand;
        d.color = d.color * r + rock * (1.0f - r);
      }
    }
    d.sediment += a;
  }
};

// The corners of cell (x, z): (x, z), (x+1, z), (x, z+1), (x+1, z+1).
inline void read_corners(int x, int z, float h[4]) {
  h[0] = hm_height[hm_index(x, z)];
  h[1] = hm_height[hm_index(x + 1, z)];
  h[2] = hm_height[hm_index(x, z + 1)];
  h[3] = hm_height[hm_index(x + 1, z + 1)];
}

inline float bilinear(const float h[4], float fx, float fz) {
  const float gx = 1.0f - fx, gz = 1.0f - fz;
  return h[0] * (gx * gz) + h[1] * (fx * gz) + h[2] * (gx * fz) + h[3] * (fx * fz);
}

}  // namespace

ErosionStats reference_erode(unsigned count, const ErosionParams* params) {
  const ErosionParams& p = *params;
  ErosionStats stats{0, 0, 0};
  Eroder eroder(p);
  const float keepWater = 1.0f - p.evaporation;
  const float twoG = 2.0f * p.gravity;

  for (unsigned i = 0; i < count; ++i) {
    Droplet d;
    // x is drawn before z, and only the low byte counts. hm_erode must draw in the same order, and
    // tests pick generator states that rely on it.
    d.cx = int(game_rnd.next() & 255);
    d.cz = int(game_rnd.next() & 255);
    d.px = float(d.cx);
    d.pz = float(d.cz);
    d.fx = d.fz = 0.0f;
    d.sediment = 0.0f;
    d.color = float4::zero();
    float dirX = 0.0f, dirZ = 0.0f, speed = 0.0f, water = 1.0f;
    float h[4];
    read_corners(d.cx, d.cz, h);
    float oldH = h[0];

    for (int step = 1; step <= MAX_STEPS; ++step) {
      // Left corners minus right ones: positive when the ground falls towards +x, so (gx, gz)
      // points downhill.
      const float gx = (h[0] + h[2]) - (h[1] + h[3]);
      const float gz = (h[0] + h[1]) - (h[2] + h[3]);
      dirX = gx + (dirX - gx) * p.inertia;
      dirZ = gz + (dirZ - gz) * p.inertia;
      const float len = std::sqrt(dirX * dirX + dirZ * dirZ);
      // On level ground there is no direction to normalise, and dividing by len would fail. One
      // extra draw picks an angle, so randomDirections also counts the draws beyond the two for
      // the start.
      if (len <= 1.1920929e-7f) {
        const float angle = game_rnd.uniform() * 6.2831855f;
        dirX = std::cos(angle);
        dirZ = std::sin(angle);
        ++stats.randomDirections;
      } else {
        dirX /= len;
        dirZ /= len;
      }

      // The position is not wrapped to the map, so hm_index has to accept coordinates below 0 and
      // above 255.
      const float npx = d.px + dirX, npz = d.pz + dirZ;
      const int ncx = floor_int(npx), ncz = floor_int(npz);
      const float nfx = npx - float(ncx), nfz = npz - float(ncz);
      float nh[4];
      // Read before this step deposits or erodes, then reused as h in the next step. Reading again
      // after the change would give other heights and break the exact match.
      read_corners(ncx, ncz, nh);
      const float newH = bilinear(nh, nfx, nfz);

      // Level or uphill: the droplet tries to fill the hole to just above newH. For a rise of 0.5,
      // q is 0.501: a load of 0.3 is dropped whole and the droplet ends, while a load of 0.8 goes
      // on with 0.299 and no speed. The ending step is not counted in stats.steps.
      if (newH >= oldH) {
        const float q = (newH - oldH) + 0.001f;
        if (q >= d.sediment) {
          eroder.deposit(d, d.sediment);
          break;
        }
        eroder.deposit(d, q);
        d.sediment -= q;
        oldH += q;
        speed = 0.0f;
      }

      const float drop = oldH - newH;
      // Speed is 0 on the first step, so the capacity is 0 and an empty droplet neither deposits
      // nor erodes; it only gains speed from the drop.
      const float cap = std::max(p.minSlope, drop) * speed * water * p.capacity;
      float effectiveDrop;
      if (d.sediment >= cap) {
        const float a = (d.sediment - cap) * p.depositionRate;
        eroder.deposit(d, a);
        d.sediment -= a;
        effectiveDrop = drop + a;
      } else {
        // Taking at most 99% of the drop keeps effectiveDrop positive, so the square root below
        // stays defined.
        const float a = std::min((cap - d.sediment) * p.erosionRate, drop * 0.99f);
        eroder.erode(d, a);
        effectiveDrop = drop - a;
      }
      speed = std::sqrt(speed * speed + twoG * effectiveDrop);
      water *= keepWater;

      // The move comes last because deposit and erode work on the cell being left.
      d.px = npx;
      d.pz = npz;
      d.cx = ncx;
      d.cz = ncz;
      d.fx = nfx;
      d.fz = nfz;
      for (int k = 0; k < 4; ++k) h[k] = nh[k];
      oldH = newH;
      ++stats.steps;
      // Reached only when step 1024 runs to its end; a droplet that stops during that step is not
      // counted as cut.
      if (step == MAX_STEPS) ++stats.pathsCut;
    }
  }

  return stats;
}
