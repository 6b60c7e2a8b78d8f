#pragma once
// Row kernels of the water step, written once over a vector type V of V::N lanes and instantiated by
// hmWater.cpp (SSE2, four lanes), hmWaterAvx.cpp (AVX, eight lanes) and hmWaterAvx512.cpp (AVX-512, sixteen
// lanes); only those files include this.
// All pointers address cell 0 of a row; flowX, depth and height rows carry wrapped copies of their
// neighbours before cell 0 and after cell 255. All instantiations compute every lane with the same
// operations in the same order, so they agree bit for bit.
#include <initializer_list>

struct WaterConstants {
  float damping, k, out, decay, side, self;
};

struct FlowRowArgs {
  const float *upFlowZ, *flowX, *flowZ, *downFlowZ, *foam;  // the previous state
  const float *depth, *downDepth, *height, *downHeight;
  float *outFlowX, *outFlowZ, *outFoam;
};

struct ShareRowArgs {
  const float *depth, *height, *upHeight, *downHeight;  // previous depths
  const float *flowX, *flowZ, *upFlowZ;                 // new flows
  float *copiedDepth, *toLeft, *toRight, *toUp, *toDown, *out;
};

// A row of cells (four floats each: depth, flowX, flowZ, foam) into planar rows, copied on the way to save
// unless it is null.
struct LoadRowArgs {
  const float* cells;
  float* save;
  float *depth, *flowX, *flowZ, *foam;
};

// A row's new depths (its copied depth plus the inflows, less its outflow) with its new flows and foam,
// into its cells. order: 0 for the first row (the row above comes last), 1 for the last row (the row below
// comes first), 2 otherwise. The first and last cells take the wrapped neighbours in another order and are
// written again by the caller.
struct GatherRowArgs {
  const float *copied, *fromUp, *toRight, *toLeft, *fromDown, *out;  // fromUp: the row above's toDown
  const float *flowX, *flowZ, *foam;
  float* cells;
  int order;
};

struct WaterKernels {
  void (*flow)(const FlowRowArgs& a, const WaterConstants& c);
  void (*share)(const ShareRowArgs& a, const WaterConstants& c);
  void (*load)(const LoadRowArgs& a);
  void (*gather)(const GatherRowArgs& a);
};
extern const WaterKernels water_kernels_avx;
extern const WaterKernels water_kernels_avx512;

namespace {

// Smoothing, cutting, acceleration and foam of one row.
template <class V>
void flow_row_kernel(const FlowRowArgs& args, const WaterConstants& c) {
  using R = typename V::R;
  const FlowRowArgs a = args;  // a local copy: the compiler need not reload the pointers after each store
  const R zero = V::zero(), cutFoam = V::set1(0.1f), foamGain = V::set1(3.2f), one = V::set1(1.0f);
  const R side = V::set1(c.side), self = V::set1(c.self), k = V::set1(c.k), damping = V::set1(c.damping);
  const R decay = V::set1(c.decay);
  for (int x = 0; x < 256; x += V::N) {
    R flowX = V::add(V::mul(V::add(V::load(a.flowX + x - 1), V::load(a.flowX + x + 1)), side),
                     V::mul(V::load(a.flowX + x), self));
    R flowZ = V::add(V::mul(V::add(V::load(a.upFlowZ + x), V::load(a.downFlowZ + x)), side),
                     V::mul(V::load(a.flowZ + x), self));
    const R d = V::load(a.depth + x), h = V::load(a.height + x);
    const R dR = V::load(a.depth + x + 1), hR = V::load(a.height + x + 1);
    const R dD = V::load(a.downDepth + x), hD = V::load(a.downHeight + x);
    const R s = V::add(d, h);
    R foam = V::load(a.foam + x);

    // Flows with nothing to carry are cut: out of this cell when it holds no water above the neighbour's
    // ground, in from the neighbour likewise. max(0, min(d, v)) > 0 exactly when d > 0 and !(v <= 0).
    const R wet = V::gt(d, zero);
    const R sR = V::add(dR, hR);
    const R outX = V::andnot(V::le(V::sub(s, hR), zero), wet);
    const R inX = V::andnot(V::le(V::sub(sR, h), zero), V::gt(dR, zero));
    const R cutX = V::or_(V::andnot(outX, V::ge(flowX, zero)), V::andnot(inX, V::lt(flowX, zero)));
    flowX = V::andnot(cutX, flowX);
    foam = V::add(foam, V::and_(cutX, cutFoam));
    const R ax = V::mul(V::sub(s, sR), k);
    flowX = V::add(V::mul(flowX, damping), ax);

    const R sD = V::add(dD, hD);
    const R outZ = V::andnot(V::le(V::sub(s, hD), zero), wet);
    const R inZ = V::andnot(V::le(V::sub(sD, h), zero), V::gt(dD, zero));
    const R cutZ = V::or_(V::andnot(outZ, V::ge(flowZ, zero)), V::andnot(inZ, V::lt(flowZ, zero)));
    flowZ = V::andnot(cutZ, flowZ);
    foam = V::add(foam, V::and_(cutZ, cutFoam));
    const R az = V::mul(V::sub(s, sD), k);
    flowZ = V::add(V::mul(flowZ, damping), az);

    const R accel = V::mul(foamGain, V::add(V::mul(ax, ax), V::mul(az, az)));
    // std::min(1, v): v where v < 1, else 1 (NaN included)
    foam = V::min(V::add(accel, V::mul(decay, foam)), one);

    V::store(a.outFlowX + x, flowX);
    V::store(a.outFlowZ + x, flowZ);
    V::store(a.outFoam + x, foam);
  }
}

// Each cell's outflow and its shares for the four neighbours (0 where the cell sends nothing).
template <class V>
void share_row_kernel(const ShareRowArgs& args, const WaterConstants& c) {
  using R = typename V::R;
  const ShareRowArgs a = args;  // see flow_row_kernel
  const R zero = V::zero(), sign = V::set1(-0.0f), minTotal = V::set1(0.001f), out = V::set1(c.out);
  for (int x = 0; x < 256; x += V::N) {
    const R d = V::load(a.depth + x);
    V::store(a.copiedDepth + x, d);
    const R wet = V::nle(d, zero);
    if (V::none(wet)) {  // dry land, which covers most maps: the cells send nothing
      for (float* to : {a.out, a.toLeft, a.toUp, a.toRight, a.toDown}) V::store(to + x, zero);
      continue;
    }
    const R s = V::add(V::load(a.height + x), d);
    // A share is 0 when negative or when the neighbour's ground is above this cell's surface.
    R left = V::xor_(V::load(a.flowX + x - 1), sign);
    left = V::andnot(V::or_(V::lt(left, zero), V::gt(V::load(a.height + x - 1), s)), left);
    R up = V::xor_(V::load(a.upFlowZ + x), sign);
    up = V::andnot(V::or_(V::lt(up, zero), V::gt(V::load(a.upHeight + x), s)), up);
    R right = V::load(a.flowX + x);
    right = V::andnot(V::or_(V::lt(right, zero), V::gt(V::load(a.height + x + 1), s)), right);
    R down = V::load(a.flowZ + x);
    down = V::andnot(V::or_(V::lt(down, zero), V::gt(V::load(a.downHeight + x), s)), down);

    const R sum = V::add(V::add(V::add(down, right), left), up);
    R total = V::mul(sum, out);
    const R active = V::and_(wet, V::nle(total, minTotal));
    total = V::min(d, total);  // std::min(total, d)
    const R r = V::div(total, sum);
    V::store(a.out + x, V::and_(active, total));
    V::store(a.toLeft + x, V::and_(active, V::mul(r, left)));
    V::store(a.toUp + x, V::and_(active, V::mul(r, up)));
    V::store(a.toRight + x, V::and_(active, V::mul(r, right)));
    V::store(a.toDown + x, V::and_(active, V::mul(r, down)));
  }
}

template <class V>
void load_row_kernel(const LoadRowArgs& args) {
  using R = typename V::R;
  const LoadRowArgs a = args;  // see flow_row_kernel
  for (int x = 0; x < 256; x += V::N) {
    R d, flowX, flowZ, foam;
    V::load_cells(a.cells + 4 * x, a.save ? a.save + 4 * x : nullptr, d, flowX, flowZ, foam);
    V::store(a.depth + x, d);
    V::store(a.flowX + x, flowX);
    V::store(a.flowZ + x, flowZ);
    V::store(a.foam + x, foam);
  }
}

template <class V, int ORDER>
void gather_row_loop(const GatherRowArgs& args) {
  using R = typename V::R;
  const GatherRowArgs a = args;  // see flow_row_kernel
  for (int x = 0; x < 256; x += V::N) {
    const R fromUp = V::load(a.fromUp + x), fromLeft = V::load(a.toRight + x - 1);
    const R fromRight = V::load(a.toLeft + x + 1), fromDown = V::load(a.fromDown + x);
    const R out = V::load(a.out + x);
    R acc = V::load(a.copied + x);
    if (ORDER == 0)
      acc = V::add(V::add(V::add(V::sub(V::add(acc, fromLeft), out), fromRight), fromDown), fromUp);
    else if (ORDER == 1)
      acc = V::add(V::sub(V::add(V::add(V::add(acc, fromDown), fromUp), fromLeft), out), fromRight);
    else
      acc = V::add(V::add(V::sub(V::add(V::add(acc, fromUp), fromLeft), out), fromRight), fromDown);
    V::store_cells(a.cells + 4 * x, acc, V::load(a.flowX + x), V::load(a.flowZ + x), V::load(a.foam + x));
  }
}

template <class V>
void gather_row_kernel(const GatherRowArgs& a) {
  if (a.order == 0)
    gather_row_loop<V, 0>(a);
  else if (a.order == 1)
    gather_row_loop<V, 1>(a);
  else
    gather_row_loop<V, 2>(a);
}

template <class V>
constexpr WaterKernels water_kernels() {
  return {flow_row_kernel<V>, share_row_kernel<V>, load_row_kernel<V>, gather_row_kernel<V>};
}

}  // namespace
