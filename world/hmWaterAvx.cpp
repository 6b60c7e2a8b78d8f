// The water step's row kernels with eight lanes. This file is built with AVX enabled and is called only when
// the processor and the system support it; it uses nothing but the kernels and the intrinsics below.
#include <immintrin.h>

#include "world/hmWaterRows.h"

namespace {

struct Avx {
  using R = __m256;
  static constexpr int N = 8;
  static R load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, R v) { _mm256_storeu_ps(p, v); }
  static R set1(float f) { return _mm256_set1_ps(f); }
  static R zero() { return _mm256_setzero_ps(); }
  static R add(R a, R b) { return _mm256_add_ps(a, b); }
  static R sub(R a, R b) { return _mm256_sub_ps(a, b); }
  static R mul(R a, R b) { return _mm256_mul_ps(a, b); }
  static R div(R a, R b) { return _mm256_div_ps(a, b); }
  static R min(R a, R b) { return _mm256_min_ps(a, b); }  // a where a < b, else b
  static R and_(R a, R b) { return _mm256_and_ps(a, b); }
  static R or_(R a, R b) { return _mm256_or_ps(a, b); }
  static R xor_(R a, R b) { return _mm256_xor_ps(a, b); }
  static R andnot(R a, R b) { return _mm256_andnot_ps(a, b); }  // ~a & b
  static R lt(R a, R b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
  static R le(R a, R b) { return _mm256_cmp_ps(a, b, _CMP_LE_OS); }
  static R gt(R a, R b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
  static R ge(R a, R b) { return _mm256_cmp_ps(a, b, _CMP_GE_OS); }
  static R nle(R a, R b) { return _mm256_cmp_ps(a, b, _CMP_NLE_US); }
  static bool none(R mask) { return _mm256_movemask_ps(mask) == 0; }

  // Eight cells of four floats to and from four planar vectors: the 128-bit halves hold cells x and x + 4,
  // so a 4x4 transpose inside each half does the rest.
  static void load_cells(const float* cells, float* save, R& d, R& flowX, R& flowZ, R& foam) {
    const R c01 = _mm256_loadu_ps(cells), c23 = _mm256_loadu_ps(cells + 8);
    const R c45 = _mm256_loadu_ps(cells + 16), c67 = _mm256_loadu_ps(cells + 24);
    if (save) {
      _mm256_storeu_ps(save, c01);
      _mm256_storeu_ps(save + 8, c23);
      _mm256_storeu_ps(save + 16, c45);
      _mm256_storeu_ps(save + 24, c67);
    }
    const R c04 = _mm256_permute2f128_ps(c01, c45, 0x20), c15 = _mm256_permute2f128_ps(c01, c45, 0x31);
    const R c26 = _mm256_permute2f128_ps(c23, c67, 0x20), c37 = _mm256_permute2f128_ps(c23, c67, 0x31);
    const R t0 = _mm256_unpacklo_ps(c04, c15), t1 = _mm256_unpacklo_ps(c26, c37);
    const R t2 = _mm256_unpackhi_ps(c04, c15), t3 = _mm256_unpackhi_ps(c26, c37);
    d = _mm256_shuffle_ps(t0, t1, 0x44);
    flowX = _mm256_shuffle_ps(t0, t1, 0xEE);
    flowZ = _mm256_shuffle_ps(t2, t3, 0x44);
    foam = _mm256_shuffle_ps(t2, t3, 0xEE);
  }
  static void store_cells(float* cells, R d, R flowX, R flowZ, R foam) {
    const R t0 = _mm256_unpacklo_ps(d, flowX), t1 = _mm256_unpackhi_ps(d, flowX);
    const R t2 = _mm256_unpacklo_ps(flowZ, foam), t3 = _mm256_unpackhi_ps(flowZ, foam);
    const R c04 = _mm256_shuffle_ps(t0, t2, 0x44), c15 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const R c26 = _mm256_shuffle_ps(t1, t3, 0x44), c37 = _mm256_shuffle_ps(t1, t3, 0xEE);
    _mm256_storeu_ps(cells, _mm256_permute2f128_ps(c04, c15, 0x20));
    _mm256_storeu_ps(cells + 8, _mm256_permute2f128_ps(c26, c37, 0x20));
    _mm256_storeu_ps(cells + 16, _mm256_permute2f128_ps(c04, c15, 0x31));
    _mm256_storeu_ps(cells + 24, _mm256_permute2f128_ps(c26, c37, 0x31));
  }
};

}  // namespace

const WaterKernels water_kernels_avx = water_kernels<Avx>();
