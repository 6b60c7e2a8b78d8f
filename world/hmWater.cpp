// The water step over four cells at a time. Rows are streamed through small planar buffers: a row's new
// flows need the previous state of the rows around it, its outflow shares need the new flows of the row
// above, and its new depths need the shares of the rows above and below. Every cell's depth then sums its
// inflows and its own outflow in the order of a row-by-row sweep (source cells by index), so the result is
// the same, bit for bit, as adding them cell by cell.
#include "world/hmWater.h"

#include <emmintrin.h>
#include <algorithm>
#include <cstring>

#include "world/hmap.h"

namespace {

constexpr int PAD = 4;                  // each planar row keeps wrapped copies of 4 cells on both sides
constexpr int ROW = HMAP_SIZE + 2 * PAD;

struct alignas(16) PlanarRow {
  float v[ROW];
  float* at() { return v + PAD; }
  const float* at() const { return v + PAD; }
  void wrapPads() {
    std::memcpy(v, v + HMAP_SIZE, PAD * sizeof(float));
    std::memcpy(v + PAD + HMAP_SIZE, v + PAD, PAD * sizeof(float));
  }
};

struct PrevRow {  // the state at the start of the step
  PlanarRow depth, flowX, flowZ, foam;
};
struct FlowRow {  // new flows and foam
  PlanarRow flowX, flowZ, foam;
};
struct ShareRow {  // what each cell sends to its neighbours, and its own loss
  PlanarRow toLeft, toRight, toUp, toDown, out;
};

struct StepConstants {
  __m128 damping, k, out, decay, side, self;
};

alignas(16) PlanarRow heights[HMAP_SIZE];
PrevRow prevRing[4];
int prevTag[4];
bool prevSaved[HMAP_SIZE];
FlowRow flowRing[2], flow0, flow255;
ShareRow shareRing[4], share0, share1;

const __m128 SIGN = _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u)));
const __m128 ZERO = _mm_setzero_ps();

inline __m128 ld(const float* p) { return _mm_load_ps(p); }
inline __m128 ldu(const float* p) { return _mm_loadu_ps(p); }
// std::min(a, b), lane for lane, including which operand wins on ties and NaN.
inline __m128 min_std(__m128 a, __m128 b) { return _mm_min_ps(b, a); }

// The previous state of row z, planar; the first use copies the row into hm_water_prev on the way.
PrevRow& prev_row(int z) {
  const int slot = z & 3;
  PrevRow& r = prevRing[slot];
  if (prevTag[slot] == z) return r;
  prevTag[slot] = z;
  WaterCell* src = prevSaved[z] ? hm_water_prev + z * HMAP_SIZE : hm_water + z * HMAP_SIZE;
  WaterCell* save = prevSaved[z] ? nullptr : hm_water_prev + z * HMAP_SIZE;
  prevSaved[z] = true;
  for (int x = 0; x < HMAP_SIZE; x += 4) {
    __m128 c0 = ld(&src[x].depth), c1 = ld(&src[x + 1].depth), c2 = ld(&src[x + 2].depth), c3 = ld(&src[x + 3].depth);
    if (save) {
      _mm_store_ps(&save[x].depth, c0);
      _mm_store_ps(&save[x + 1].depth, c1);
      _mm_store_ps(&save[x + 2].depth, c2);
      _mm_store_ps(&save[x + 3].depth, c3);
    }
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    _mm_store_ps(r.depth.at() + x, c0);
    _mm_store_ps(r.flowX.at() + x, c1);
    _mm_store_ps(r.flowZ.at() + x, c2);
    _mm_store_ps(r.foam.at() + x, c3);
  }
  r.depth.wrapPads();
  r.flowX.wrapPads();
  return r;
}

FlowRow& flow_row(int z) { return z == 0 ? flow0 : z == 255 ? flow255 : flowRing[z & 1]; }
ShareRow& share_row(int z) { return z == 0 ? share0 : z == 1 ? share1 : shareRing[z & 3]; }

// Smoothing, cutting, acceleration and foam of row z.
void flows(int z, const StepConstants& c) {
  PrevRow& up = prev_row((z - 1) & 255);
  PrevRow& own = prev_row(z);
  PrevRow& down = prev_row((z + 1) & 255);
  FlowRow& out = flow_row(z);
  const float* h = heights[z].at();
  const float* hDown = heights[(z + 1) & 255].at();
  const __m128 cutFoam = _mm_set1_ps(0.1f), foamGain = _mm_set1_ps(3.2f), one = _mm_set1_ps(1.0f);
  for (int x = 0; x < HMAP_SIZE; x += 4) {
    const float* fx = own.flowX.at() + x;
    __m128 flowX = _mm_add_ps(_mm_mul_ps(_mm_add_ps(ldu(fx - 1), ldu(fx + 1)), c.side), _mm_mul_ps(ld(fx), c.self));
    __m128 flowZ = _mm_add_ps(_mm_mul_ps(_mm_add_ps(ld(up.flowZ.at() + x), ld(down.flowZ.at() + x)), c.side),
                              _mm_mul_ps(ld(own.flowZ.at() + x), c.self));
    const __m128 d = ld(own.depth.at() + x), hh = ld(h + x);
    const __m128 dR = ldu(own.depth.at() + x + 1), hR = ldu(h + x + 1);
    const __m128 dD = ld(down.depth.at() + x), hD = ld(hDown + x);
    const __m128 s = _mm_add_ps(d, hh);
    __m128 foam = ld(own.foam.at() + x);

    // Flows with nothing to carry are cut: out of this cell when it holds no water above the neighbour's
    // ground, in from the neighbour likewise. max(0, min(d, v)) > 0 exactly when d > 0 and !(v <= 0).
    const __m128 wet = _mm_cmpgt_ps(d, ZERO);
    const __m128 sR = _mm_add_ps(dR, hR);
    const __m128 outX = _mm_andnot_ps(_mm_cmple_ps(_mm_sub_ps(s, hR), ZERO), wet);
    const __m128 inX = _mm_andnot_ps(_mm_cmple_ps(_mm_sub_ps(sR, hh), ZERO), _mm_cmpgt_ps(dR, ZERO));
    const __m128 cutX = _mm_or_ps(_mm_andnot_ps(outX, _mm_cmpge_ps(flowX, ZERO)), _mm_andnot_ps(inX, _mm_cmplt_ps(flowX, ZERO)));
    flowX = _mm_andnot_ps(cutX, flowX);
    foam = _mm_add_ps(foam, _mm_and_ps(cutX, cutFoam));
    const __m128 ax = _mm_mul_ps(_mm_sub_ps(s, sR), c.k);
    flowX = _mm_add_ps(_mm_mul_ps(flowX, c.damping), ax);

    const __m128 sD = _mm_add_ps(dD, hD);
    const __m128 outZ = _mm_andnot_ps(_mm_cmple_ps(_mm_sub_ps(s, hD), ZERO), wet);
    const __m128 inZ = _mm_andnot_ps(_mm_cmple_ps(_mm_sub_ps(sD, hh), ZERO), _mm_cmpgt_ps(dD, ZERO));
    const __m128 cutZ = _mm_or_ps(_mm_andnot_ps(outZ, _mm_cmpge_ps(flowZ, ZERO)), _mm_andnot_ps(inZ, _mm_cmplt_ps(flowZ, ZERO)));
    flowZ = _mm_andnot_ps(cutZ, flowZ);
    foam = _mm_add_ps(foam, _mm_and_ps(cutZ, cutFoam));
    const __m128 az = _mm_mul_ps(_mm_sub_ps(s, sD), c.k);
    flowZ = _mm_add_ps(_mm_mul_ps(flowZ, c.damping), az);

    const __m128 accel = _mm_mul_ps(foamGain, _mm_add_ps(_mm_mul_ps(ax, ax), _mm_mul_ps(az, az)));
    foam = min_std(one, _mm_add_ps(accel, _mm_mul_ps(c.decay, foam)));

    _mm_store_ps(out.flowX.at() + x, flowX);
    _mm_store_ps(out.flowZ.at() + x, flowZ);
    _mm_store_ps(out.foam.at() + x, foam);
  }
  out.flowX.wrapPads();
}

// Row z's outflow shares from its new flows (and the row above's), its copied depths into hm_water_depth.
void shares(int z, const StepConstants& c) {
  const PrevRow& own = prev_row(z);
  const FlowRow& f = flow_row(z);
  const FlowRow& fUp = flow_row((z - 1) & 255);
  ShareRow& out = share_row(z);
  const float* h = heights[z].at();
  const float* hUp = heights[(z - 1) & 255].at();
  const float* hDown = heights[(z + 1) & 255].at();
  const __m128 minTotal = _mm_set1_ps(0.001f);
  for (int x = 0; x < HMAP_SIZE; x += 4) {
    const __m128 d = ld(own.depth.at() + x);
    _mm_storeu_ps(hm_water_depth + z * HMAP_SIZE + x, d);
    const __m128 s = _mm_add_ps(ld(h + x), d);
    // A share is 0 when negative or when the neighbour's ground is above this cell's surface.
    __m128 left = _mm_xor_ps(ldu(f.flowX.at() + x - 1), SIGN);
    left = _mm_andnot_ps(_mm_or_ps(_mm_cmplt_ps(left, ZERO), _mm_cmpgt_ps(ldu(h + x - 1), s)), left);
    __m128 upShare = _mm_xor_ps(ld(fUp.flowZ.at() + x), SIGN);
    upShare = _mm_andnot_ps(_mm_or_ps(_mm_cmplt_ps(upShare, ZERO), _mm_cmpgt_ps(ld(hUp + x), s)), upShare);
    __m128 right = ld(f.flowX.at() + x);
    right = _mm_andnot_ps(_mm_or_ps(_mm_cmplt_ps(right, ZERO), _mm_cmpgt_ps(ldu(h + x + 1), s)), right);
    __m128 downShare = ld(f.flowZ.at() + x);
    downShare = _mm_andnot_ps(_mm_or_ps(_mm_cmplt_ps(downShare, ZERO), _mm_cmpgt_ps(ld(hDown + x), s)), downShare);

    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(downShare, right), left), upShare);
    __m128 total = _mm_mul_ps(sum, c.out);
    const __m128 active = _mm_and_ps(_mm_cmpnle_ps(d, ZERO), _mm_cmpnle_ps(total, minTotal));
    total = min_std(total, d);
    const __m128 r = _mm_div_ps(total, sum);
    _mm_store_ps(out.out.at() + x, _mm_and_ps(active, total));
    _mm_store_ps(out.toLeft.at() + x, _mm_and_ps(active, _mm_mul_ps(r, left)));
    _mm_store_ps(out.toUp.at() + x, _mm_and_ps(active, _mm_mul_ps(r, upShare)));
    _mm_store_ps(out.toRight.at() + x, _mm_and_ps(active, _mm_mul_ps(r, right)));
    _mm_store_ps(out.toDown.at() + x, _mm_and_ps(active, _mm_mul_ps(r, downShare)));
  }
  out.toLeft.wrapPads();
  out.toRight.wrapPads();
}

// New depth of one cell with its five terms added in the sweep order of their source cells.
float gather_cell(int x, int z) {
  ShareRow& up = share_row((z - 1) & 255);
  ShareRow& own = share_row(z);
  ShareRow& down = share_row((z + 1) & 255);
  const int xl = (x - 1) & 255, xr = (x + 1) & 255;
  struct Term {
    int source;
    float value;
  } terms[5] = {{hm_index(x, z - 1), up.toDown.at()[x]},
                {hm_index(xl, z), own.toRight.at()[xl]},
                {hm_index(x, z), 0.0f},
                {hm_index(xr, z), own.toLeft.at()[xr]},
                {hm_index(x, z + 1), down.toUp.at()[x]}};
  for (int i = 1; i < 5; ++i)  // insertion sort: at most two terms are out of place
    for (int j = i; j > 0 && terms[j].source < terms[j - 1].source; --j) std::swap(terms[j], terms[j - 1]);
  const int self = hm_index(x, z);
  float depth = hm_water_depth[self];
  for (const Term& t : terms) depth = t.source == self ? depth - own.out.at()[x] : depth + t.value;
  return depth;
}

// Row z's new depths, then its cells into hm_water. Inner rows add up, left, own, right, down for every
// cell and fix the two edge columns; the first and last rows take every cell in its own order.
void gather_row(int z) {
  alignas(16) float depth[HMAP_SIZE];
  const float* copied = hm_water_depth + z * HMAP_SIZE;
  if (z == 0 || z == 255) {
    for (int x = 0; x < HMAP_SIZE; ++x) depth[x] = gather_cell(x, z);
  } else {
    const ShareRow& up = share_row(z - 1);
    const ShareRow& own = share_row(z);
    const ShareRow& down = share_row(z + 1);
    for (int x = 0; x < HMAP_SIZE; x += 4) {
      __m128 acc = _mm_add_ps(ld(copied + x), ld(up.toDown.at() + x));
      acc = _mm_add_ps(acc, ldu(own.toRight.at() + x - 1));
      acc = _mm_sub_ps(acc, ld(own.out.at() + x));
      acc = _mm_add_ps(acc, ldu(own.toLeft.at() + x + 1));
      acc = _mm_add_ps(acc, ld(down.toUp.at() + x));
      _mm_store_ps(depth + x, acc);
    }
    depth[0] = gather_cell(0, z);
    depth[255] = gather_cell(255, z);
  }
  const FlowRow& f = flow_row(z);
  WaterCell* dst = hm_water + z * HMAP_SIZE;
  for (int x = 0; x < HMAP_SIZE; x += 4) {
    __m128 c0 = ld(depth + x), c1 = ld(f.flowX.at() + x), c2 = ld(f.flowZ.at() + x), c3 = ld(f.foam.at() + x);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    _mm_store_ps(&dst[x].depth, c0);
    _mm_store_ps(&dst[x + 1].depth, c1);
    _mm_store_ps(&dst[x + 2].depth, c2);
    _mm_store_ps(&dst[x + 3].depth, c3);
  }
}

}  // namespace

void hm_simulate_water(float dt) {
  const float m = std::min(dt, 1.0f);
  const StepConstants c{_mm_set1_ps(std::max(0.0f, 1.0f - 0.1f * dt)), _mm_set1_ps(10.0f * dt),
                        _mm_set1_ps(4.0f * dt),                         _mm_set1_ps(std::max(0.0f, 1.0f - 5.0f * dt)),
                        _mm_set1_ps(m * 0.33333334f),                   _mm_set1_ps(1.0f - 2.0f * m * 0.33333334f)};
  for (int z = 0; z < HMAP_SIZE; ++z) {
    std::memcpy(heights[z].at(), hm_height + z * HMAP_SIZE, HMAP_SIZE * sizeof(float));
    heights[z].wrapPads();
  }
  std::fill(prevTag, prevTag + 4, -1);
  std::fill(prevSaved, prevSaved + HMAP_SIZE, false);

  // Row 255 first, so that row 0's shares can see the new flows of the row above it.
  flows(255, c);
  flows(0, c);
  shares(0, c);
  for (int z = 1; z < 255; ++z) {
    flows(z, c);
    shares(z, c);
    if (z >= 2) gather_row(z - 1);
  }
  shares(255, c);
  gather_row(254);
  gather_row(255);
  gather_row(0);
}
