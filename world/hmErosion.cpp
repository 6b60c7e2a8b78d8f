#include "world/hmErosion.h"

#include <emmintrin.h>
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "cont/qz_tempData.h"
#include "core/color.h"
#include "core/rnd.h"
#include "korv/log.h"
#include "korv/timer.h"
#include "world/hmUpcalls.h"
#include "world/hmap.h"

namespace {

constexpr int MAX_STEPS = 1024;

// e^x for x <= 0, four at a time, within about one unit in the last place. Plain SSE2 arithmetic, so the
// tint is the same on every processor (the C library picks its exponential by processor features).
inline __m128 exp_nonpositive(__m128 x) {
  x = _mm_max_ps(x, _mm_set1_ps(-87.0f));  // below that e^x is under 2^-125: the tint weight is 1 either way
  const __m128i n = _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(1.44269504088896341f)));
  const __m128 nf = _mm_cvtepi32_ps(n);
  __m128 r = _mm_sub_ps(x, _mm_mul_ps(nf, _mm_set1_ps(0.693359375f)));
  r = _mm_sub_ps(r, _mm_mul_ps(nf, _mm_set1_ps(-2.12194440e-4f)));
  __m128 y = _mm_set1_ps(1.9875691500e-4f);
  y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(1.3981999507e-3f));
  y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(8.3334519073e-3f));
  y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(4.1665795894e-2f));
  y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(1.6666665459e-1f));
  y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(5.0000001201e-1f));
  y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(y, _mm_mul_ps(r, r)), r), _mm_set1_ps(1.0f));
  const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
  return _mm_mul_ps(y, scale);
}

struct Droplet {
  float px, pz;  // position
  int cx, cz;    // its cell
  float fx, fz;  // fractions within the cell
  float sediment;
  float4 color;  // of the sediment
};

// Mark state of a cell during one call: the mark in bits 0-3, bit 4 once the overlay and mark are cleared.
constexpr u8 SCORCH_CLEARED = 0x10;

// The droplets work on compact copies of the colours and marks (a quarter of hm_ground's bytes, so that the
// map they touch stays in the cache); the ground takes the results at the end.
struct Eroder {
  const ErosionParams& p;
  TempData<u32, HMAP_CELLS> color{TEMP_UNINIT};
  TempData<u8, HMAP_CELLS> scorch{TEMP_UNINIT};

  explicit Eroder(const ErosionParams& params) : p(params) {
    for (int i = 0; i < HMAP_CELLS; ++i) {
      color[i] = hm_ground[i].color;
      scorch[i] = u8(hm_ground[i].mark());
    }
  }
  void commit() {
    for (int i = 0; i < HMAP_CELLS; ++i) {
      GroundCell& g = hm_ground[i];
      g.color = color[i];
      if (scorch[i] & SCORCH_CLEARED) g.clearScorch();
    }
  }

  // a at the droplet's position, spread over its cell's corners by the bilinear weights. The four corners'
  // colours are tinted side by side, one lane per corner, with the operations of argb8::lerp. Inlined at
  // every call: a call would spill and reload the droplet's state, which lives in vector registers.
  __attribute__((always_inline)) void deposit(const Droplet& d, float a) {
    const float gx = 1.0f - d.fx, gz = 1.0f - d.fz;
    alignas(16) float q[4];
    _mm_store_ps(q, _mm_mul_ps(_mm_set1_ps(a), _mm_setr_ps(gx * gz, d.fx * gz, gx * d.fz, d.fx * d.fz)));
    const int cells[4] = {hm_index(d.cx, d.cz), hm_index(d.cx + 1, d.cz), hm_index(d.cx, d.cz + 1),
                          hm_index(d.cx + 1, d.cz + 1)};
    for (int k = 0; k < 4; ++k) {
      // Nothing arrives: the cell, its colour and its scorch mark stay as they are.
      if (q[k] == 0.0f) continue;
      hm_height[cells[k]] += q[k];
      u8& mark = scorch[cells[k]];
      if ((mark & 15) != MARK_KEEP_OVERLAY) mark = SCORCH_CLEARED;
    }
    const __m128i c = _mm_setr_epi32(int(color[cells[0]]), int(color[cells[1]]), int(color[cells[2]]),
                                     int(color[cells[3]]));
    const __m128i byte = _mm_set1_epi32(255);
    const __m128 qv = _mm_load_ps(q);
    const __m128 t = _mm_sub_ps(_mm_set1_ps(1.0f), exp_nonpositive(_mm_mul_ps(_mm_xor_ps(qv, _mm_set1_ps(-0.0f)),
                                                                              _mm_set1_ps(p.darkening))));
    const __m128 inv255 = _mm_set1_ps(1.0f / 255.0f), scale = _mm_set1_ps(255.0f);
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    auto tint = [&](int shift, float target) {
      const __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(c, shift), byte)), inv255);
      const __m128 mixed = _mm_add_ps(v, _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(target), v), t));
      return _mm_slli_epi32(_mm_cvtps_epi32(_mm_mul_ps(_mm_max_ps(_mm_min_ps(mixed, one), zero), scale)), shift);
    };
    const __m128i tinted = _mm_or_si128(_mm_or_si128(tint(16, d.color.getX()), tint(8, d.color.getY())),
                                        _mm_or_si128(tint(0, d.color.getZ()), tint(24, d.color.getW())));
    const __m128i arrived = _mm_castps_si128(_mm_cmpneq_ps(qv, zero));
    alignas(16) u32 colors[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(colors),
                    _mm_or_si128(_mm_and_si128(arrived, tinted), _mm_andnot_si128(arrived, c)));
    for (int k = 0; k < 4; ++k) color[cells[k]] = colors[k];
  }

  // A taken with the radius-2 kernel around the droplet's position; the sediment takes the rock's colour.
  // One kernel row of four cells at a time. A cell at w <= 0 is left alone: it loses +0 (which changes no
  // height), keeps its mark, and mixes into the sediment with r = 1 and 1 - r = 0, which leaves the
  // colour's bits as they are (the colour is never -0: it only ever mixes non-negative values).
  void erode(Droplet& d, float a) {
    const __m128 s = _mm_set1_ps(d.sediment);
    const __m128 sand = p.depositColor * p.depositColor.getW();
    const __m128 keep = _mm_set1_ps(1.0f - p.depositColor.getW());
    // Kernel columns X-1..X+2 and rows Z-1..Z+2, weights 1 - r^2 / 4.
    const __m128 dx = _mm_sub_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(d.cx), _mm_setr_epi32(-1, 0, 1, 2))),
                                 _mm_set1_ps(d.px));
    const __m128 dx2 = _mm_mul_ps(dx, dx);
    const __m128 scale = _mm_set1_ps(a), norm = _mm_set1_ps(0.15915494f), one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps(), inv255 = _mm_set1_ps(1.0f / 255.0f);
    const __m128i zeroi = _mm_setzero_si128();
    const int col0 = (d.cx - 1) & 255;
    const bool contiguous = col0 <= HMAP_SIZE - 4;  // the four columns do not cross the wrap
    __m128 mixed = d.color;
    for (int k = 0; k < 4; ++k) {
      const int row = d.cz - 1 + k;
      const float dz = float(row) - d.pz;
      const __m128 w = _mm_sub_ps(one, _mm_mul_ps(_mm_add_ps(dx2, _mm_set1_ps(dz * dz)), _mm_set1_ps(0.25f)));
      const __m128 inside = _mm_cmpgt_ps(w, zero);
      const int mask = _mm_movemask_ps(inside);  // a row without a cell costs less than a missed branch
      const __m128 ev = _mm_and_ps(inside, _mm_mul_ps(_mm_mul_ps(w, norm), scale));
      const __m128 total = _mm_add_ps(ev, s);
      // r = S / (e + S); 0 where both are 0 (keeps NaN out of the colour)
      const __m128 rv = _mm_and_ps(_mm_cmpgt_ps(total, zero), _mm_div_ps(s, total));
      const __m128 r = _mm_or_ps(_mm_and_ps(inside, rv), _mm_andnot_ps(inside, one));
      const __m128 rest = _mm_and_ps(inside, _mm_sub_ps(one, rv));

      const int rowBase = (row & 255) << 8;
      int cells[4];
      __m128 h;
      __m128i c;
      if (contiguous) {
        h = _mm_loadu_ps(hm_height + rowBase + col0);
        c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(color.data + rowBase + col0));
      } else {
        for (int j = 0; j < 4; ++j) cells[j] = rowBase | ((col0 + j) & 255);
        h = _mm_setr_ps(hm_height[cells[0]], hm_height[cells[1]], hm_height[cells[2]], hm_height[cells[3]]);
        c = _mm_setr_epi32(int(color[cells[0]]), int(color[cells[1]]), int(color[cells[2]]), int(color[cells[3]]));
      }
      h = _mm_sub_ps(h, ev);
      // Mark bytes: bit j of the mask moves to bit 0 of byte j.
      const u32 marked = (u32(mask) * 0x00204081u) & 0x01010101u;
      if (contiguous) {
        _mm_storeu_ps(hm_height + rowBase + col0, h);
        u32 marks;
        std::memcpy(&marks, scorch.data + rowBase + col0, 4);
        marks = (marks & ~(marked * 0xFFu)) | (marked * SCORCH_CLEARED);
        std::memcpy(scorch.data + rowBase + col0, &marks, 4);
      } else {
        alignas(16) float hs[4];
        _mm_store_ps(hs, h);
        for (int j = 0; j < 4; ++j) {
          hm_height[cells[j]] = hs[j];
          if (mask & (1 << j)) scorch[cells[j]] = SCORCH_CLEARED;
        }
      }

      // The rock colours, (r, g, b, a) per cell, with the sand mixed in.
      const __m128i lo = _mm_unpacklo_epi8(c, zeroi), hi = _mm_unpackhi_epi8(c, zeroi);
      auto rock = [&](__m128i bgra) {
        const __m128i rgba = _mm_shuffle_epi32(bgra, _MM_SHUFFLE(3, 0, 1, 2));
        return _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(rgba), inv255), keep), sand);
      };
      const __m128 rock0 = rock(_mm_unpacklo_epi16(lo, zeroi)), rock1 = rock(_mm_unpackhi_epi16(lo, zeroi));
      const __m128 rock2 = rock(_mm_unpacklo_epi16(hi, zeroi)), rock3 = rock(_mm_unpackhi_epi16(hi, zeroi));
      mixed = _mm_add_ps(_mm_mul_ps(mixed, _mm_shuffle_ps(r, r, 0x00)), _mm_mul_ps(rock0, _mm_shuffle_ps(rest, rest, 0x00)));
      mixed = _mm_add_ps(_mm_mul_ps(mixed, _mm_shuffle_ps(r, r, 0x55)), _mm_mul_ps(rock1, _mm_shuffle_ps(rest, rest, 0x55)));
      mixed = _mm_add_ps(_mm_mul_ps(mixed, _mm_shuffle_ps(r, r, 0xAA)), _mm_mul_ps(rock2, _mm_shuffle_ps(rest, rest, 0xAA)));
      mixed = _mm_add_ps(_mm_mul_ps(mixed, _mm_shuffle_ps(r, r, 0xFF)), _mm_mul_ps(rock3, _mm_shuffle_ps(rest, rest, 0xFF)));
    }
    d.color = mixed;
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

ErosionStats hm_erode(unsigned count, const ErosionParams* params) {
  const ErosionParams& p = *params;
  const int64_t t0 = get_ticks();
  ErosionStats stats{0, 0, 0};
  Eroder eroder(p);
  const float keepWater = 1.0f - p.evaporation;
  const float twoG = 2.0f * p.gravity;

  for (unsigned i = 0; i < count; ++i) {
    if (i > 0 && i % 16384 == 0) show_loading_screen("Calculating erosion", (float(i) + 0.5f) / float(count));
    Droplet d;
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

    // A step's direction follows from the corners read on entering the cell and the last direction only, so
    // the next direction is found before this step's erosion (which it does not depend on) and the two
    // overlap. The random draw for a flat cell then still comes in the order of the steps.
    auto steer = [&](const float c[4]) {
      const float gx = (c[0] + c[2]) - (c[1] + c[3]);
      const float gz = (c[0] + c[1]) - (c[2] + c[3]);
      dirX = gx + (dirX - gx) * p.inertia;
      dirZ = gz + (dirZ - gz) * p.inertia;
      const float len = std::sqrt(dirX * dirX + dirZ * dirZ);
      if (len <= 1.1920929e-7f) {
        const float angle = game_rnd.uniform() * 6.2831855f;
        dirX = std::cos(angle);
        dirZ = std::sin(angle);
        ++stats.randomDirections;
      } else {
        dirX /= len;
        dirZ /= len;
      }
    };
    steer(h);

    for (int step = 1; step <= MAX_STEPS; ++step) {
      const float npx = d.px + dirX, npz = d.pz + dirZ;
      const int ncx = floor_int(npx), ncz = floor_int(npz);
      const float nfx = npx - float(ncx), nfz = npz - float(ncz);
      float nh[4];
      read_corners(ncx, ncz, nh);
      const float newH = bilinear(nh, nfx, nfz);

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
      const float cap = std::max(p.minSlope, drop) * speed * water * p.capacity;
      if (step < MAX_STEPS) steer(nh);  // the droplet goes on after this step
      float effectiveDrop;
      if (d.sediment >= cap) {
        const float a = (d.sediment - cap) * p.depositionRate;
        eroder.deposit(d, a);
        d.sediment -= a;
        effectiveDrop = drop + a;
      } else {
        const float a = std::min((cap - d.sediment) * p.erosionRate, drop * 0.99f);
        eroder.erode(d, a);
        effectiveDrop = drop - a;
      }
      speed = std::sqrt(speed * speed + twoG * effectiveDrop);
      water *= keepWater;

      d.px = npx;
      d.pz = npz;
      d.cx = ncx;
      d.cz = ncz;
      d.fx = nfx;
      d.fz = nfz;
      oldH = newH;
      ++stats.steps;
      if (step == MAX_STEPS) {
        log_line("droplet #%d path is too long!", int(i));
        ++stats.pathsCut;
      }
    }
  }

  eroder.commit();
  const int64_t elapsed = get_ticks() - t0;
  const double seconds = ticks_to_seconds(elapsed);
  log_line("computed %7d erosion droplets in %6u ms, %.0f droplets/s", int(count), unsigned(ticks_to_ms(elapsed)),
           seconds > 0.0 ? count / seconds : 0.0);
  log_line("  %.2f average path length, %" PRIu64 " long paths cut, %" PRIu64 " random directions picked",
           count ? double(stats.steps) / count : 0.0, stats.pathsCut, stats.randomDirections);
  return stats;
}
