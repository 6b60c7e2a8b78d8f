// The water step over four, eight or sixteen cells at a time. Rows are streamed through small planar
// buffers: a row's new flows need the previous state of the rows around it, its outflow shares need the new
// flows of the row above, and its new depths need the shares of the rows above and below. Every cell's depth then sums its
// inflows and its own outflow in the order of a row-by-row sweep (source cells by index), so the result is
// the same, bit for bit, as adding them cell by cell.
#include "world/hmWater.h"

#include <emmintrin.h>
#include <algorithm>
#include <cstring>

#include "world/hmWaterRows.h"
#include "world/hmap.h"

namespace {

// Each planar row keeps wrapped copies of 16 cells on both sides, so that cell 0 starts a cache line and
// sixteen-lane loads and stores of whole blocks never straddle two lines.
constexpr int PAD = 16;
constexpr int ROW = HMAP_SIZE + 2 * PAD;

struct alignas(64) PlanarRow {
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

PlanarRow heightRing[4];
int heightTag[4];
PrevRow prevRing[4];
int prevTag[4];
bool prevSaved[HMAP_SIZE];
FlowRow flowRing[2], flow0, flow255;
ShareRow shareRing[4], share0, share1;

inline __m128 ld(const float* p) { return _mm_load_ps(p); }

struct Sse {
  using R = __m128;
  static constexpr int N = 4;
  static R load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, R v) { _mm_storeu_ps(p, v); }
  static R set1(float f) { return _mm_set1_ps(f); }
  static R zero() { return _mm_setzero_ps(); }
  static R add(R a, R b) { return _mm_add_ps(a, b); }
  static R sub(R a, R b) { return _mm_sub_ps(a, b); }
  static R mul(R a, R b) { return _mm_mul_ps(a, b); }
  static R div(R a, R b) { return _mm_div_ps(a, b); }
  static R min(R a, R b) { return _mm_min_ps(a, b); }  // a where a < b, else b
  static R and_(R a, R b) { return _mm_and_ps(a, b); }
  static R or_(R a, R b) { return _mm_or_ps(a, b); }
  static R xor_(R a, R b) { return _mm_xor_ps(a, b); }
  static R andnot(R a, R b) { return _mm_andnot_ps(a, b); }  // ~a & b
  static R lt(R a, R b) { return _mm_cmplt_ps(a, b); }
  static R le(R a, R b) { return _mm_cmple_ps(a, b); }
  static R gt(R a, R b) { return _mm_cmpgt_ps(a, b); }
  static R ge(R a, R b) { return _mm_cmpge_ps(a, b); }
  static R nle(R a, R b) { return _mm_cmpnle_ps(a, b); }
  static bool none(R mask) { return _mm_movemask_ps(mask) == 0; }

  // Four cells of four floats to and from four planar vectors.
  static void load_cells(const float* cells, float* save, R& d, R& flowX, R& flowZ, R& foam) {
    d = ld(cells), flowX = ld(cells + 4), flowZ = ld(cells + 8), foam = ld(cells + 12);
    if (save) {
      _mm_store_ps(save, d);
      _mm_store_ps(save + 4, flowX);
      _mm_store_ps(save + 8, flowZ);
      _mm_store_ps(save + 12, foam);
    }
    _MM_TRANSPOSE4_PS(d, flowX, flowZ, foam);
  }
  static void store_cells(float* cells, R d, R flowX, R flowZ, R foam) {
    _MM_TRANSPOSE4_PS(d, flowX, flowZ, foam);
    _mm_store_ps(cells, d);
    _mm_store_ps(cells + 4, flowX);
    _mm_store_ps(cells + 8, flowZ);
    _mm_store_ps(cells + 12, foam);
  }
};

const WaterKernels water_kernels_sse = water_kernels<Sse>();

// The widest kernels the processor runs, up to lanes. Static initialisers may run before the C runtime has
// looked at the processor: ask it explicitly.
const WaterKernels* widest_kernels(int lanes) {
  __builtin_cpu_init();
  if (lanes >= 16 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
    return &water_kernels_avx512;
  if (lanes >= 8 && __builtin_cpu_supports("avx")) return &water_kernels_avx;
  return &water_kernels_sse;
}

const WaterKernels* kernels = widest_kernels(16);

// The previous state of row z, planar; the first use copies the row into hm_water_prev on the way.
PrevRow& prev_row(int z) {
  const int slot = z & 3;
  PrevRow& r = prevRing[slot];
  if (prevTag[slot] == z) return r;
  prevTag[slot] = z;
  WaterCell* src = prevSaved[z] ? hm_water_prev + z * HMAP_SIZE : hm_water + z * HMAP_SIZE;
  WaterCell* save = prevSaved[z] ? nullptr : hm_water_prev + z * HMAP_SIZE;
  prevSaved[z] = true;
  kernels->load({&src->depth, save ? &save->depth : nullptr, r.depth.at(), r.flowX.at(), r.flowZ.at(), r.foam.at()});
  r.depth.wrapPads();
  r.flowX.wrapPads();
  return r;
}

// Row z of hm_height with its wrapped neighbours.
const float* height_row(int z) {
  const int slot = z & 3;
  PlanarRow& r = heightRing[slot];
  if (heightTag[slot] != z) {
    heightTag[slot] = z;
    std::memcpy(r.at(), hm_height + z * HMAP_SIZE, HMAP_SIZE * sizeof(float));
    r.wrapPads();
  }
  return r.at();
}

FlowRow& flow_row(int z) { return z == 0 ? flow0 : z == 255 ? flow255 : flowRing[z & 1]; }
ShareRow& share_row(int z) { return z == 0 ? share0 : z == 1 ? share1 : shareRing[z & 3]; }

// Smoothing, cutting, acceleration and foam of row z.
void flows(int z, const WaterConstants& c) {
  const PrevRow& up = prev_row((z - 1) & 255);
  const PrevRow& own = prev_row(z);
  const PrevRow& down = prev_row((z + 1) & 255);
  FlowRow& out = flow_row(z);
  const FlowRowArgs a{up.flowZ.at(),  own.flowX.at(),  own.flowZ.at(),
                      down.flowZ.at(), own.foam.at(),   own.depth.at(),
                      down.depth.at(), height_row(z),   height_row((z + 1) & 255),
                      out.flowX.at(),  out.flowZ.at(),  out.foam.at()};
  kernels->flow(a, c);
  out.flowX.wrapPads();
}

// Row z's outflow shares from its new flows (and the row above's), its copied depths into hm_water_depth.
void shares(int z, const WaterConstants& c) {
  const FlowRow& f = flow_row(z);
  ShareRow& out = share_row(z);
  const ShareRowArgs a{prev_row(z).depth.at(), height_row(z), height_row((z - 1) & 255),
                       height_row((z + 1) & 255), f.flowX.at(), f.flowZ.at(),
                       flow_row((z - 1) & 255).flowZ.at(), hm_water_depth + z * HMAP_SIZE,
                       out.toLeft.at(), out.toRight.at(), out.toUp.at(), out.toDown.at(), out.out.at()};
  kernels->share(a, c);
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

// Row z's new depths, then its cells into hm_water. Each cell adds its inflows and takes its outflow in the
// order in which a row-by-row sweep reaches their source cells: up, left, own, right, down inside the map;
// the wrapped neighbours of the edge rows and columns come first or last.
void gather_row(int z) {
  const float* copied = hm_water_depth + z * HMAP_SIZE;
  const ShareRow& up = share_row((z - 1) & 255);
  const ShareRow& own = share_row(z);
  const ShareRow& down = share_row((z + 1) & 255);
  const FlowRow& f = flow_row(z);
  WaterCell* dst = hm_water + z * HMAP_SIZE;
  const GatherRowArgs a{copied,          up.toDown.at(), own.toRight.at(), own.toLeft.at(), down.toUp.at(),
                        own.out.at(),    f.flowX.at(),   f.flowZ.at(),     f.foam.at(),     &dst->depth,
                        z == 0 ? 0 : z == 255 ? 1 : 2};
  kernels->gather(a);
  if (z == 0 || z == 255) {
    dst[0].depth = gather_cell(0, z);
    dst[255].depth = gather_cell(255, z);
  } else {
    // Column 0: its left neighbour (column 255) comes after its right one; column 255: its right neighbour
    // (column 0) comes first.
    const float d0 = (((copied[0] + up.toDown.at()[0]) - own.out.at()[0]) + own.toLeft.at()[1]) + own.toRight.at()[255];
    dst[0].depth = d0 + down.toUp.at()[0];
    const float d255 = (((copied[255] + up.toDown.at()[255]) + own.toLeft.at()[0]) + own.toRight.at()[254]);
    dst[255].depth = (d255 - own.out.at()[255]) + down.toUp.at()[255];
  }
}

}  // namespace

void hm_water_limit_lanes(int lanes) { kernels = widest_kernels(lanes); }

void hm_simulate_water(float dt) {
  const float m = std::min(dt, 1.0f);
  const WaterConstants c{std::max(0.0f, 1.0f - 0.1f * dt), 10.0f * dt,    4.0f * dt,
                         std::max(0.0f, 1.0f - 5.0f * dt), m * 0.33333334f, 1.0f - 2.0f * m * 0.33333334f};
  std::fill(heightTag, heightTag + 4, -1);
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
