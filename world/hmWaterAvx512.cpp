// The water step's row kernels with sixteen lanes. This file is built with AVX-512 (F and DQ) enabled and is
// called only when the processor and the system support it; it uses nothing but the kernels and the
// intrinsics below.
#include <immintrin.h>

#include "world/hmWaterRows.h"

namespace {

struct Avx512 {
  using R = __m512;
  static constexpr int N = 16;
  static R load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, R v) { _mm512_storeu_ps(p, v); }
  static R set1(float f) { return _mm512_set1_ps(f); }
  static R zero() { return _mm512_setzero_ps(); }
  static R add(R a, R b) { return _mm512_add_ps(a, b); }
  static R sub(R a, R b) { return _mm512_sub_ps(a, b); }
  static R mul(R a, R b) { return _mm512_mul_ps(a, b); }
  static R div(R a, R b) { return _mm512_div_ps(a, b); }
  // a where a < b, else b; the masked form because the plain one trips GCC 12's uninitialised-value warning
  static R min(R a, R b) { return _mm512_mask_min_ps(a, 0xFFFF, a, b); }
  static R and_(R a, R b) { return _mm512_and_ps(a, b); }
  static R or_(R a, R b) { return _mm512_or_ps(a, b); }
  static R xor_(R a, R b) { return _mm512_xor_ps(a, b); }
  static R andnot(R a, R b) { return _mm512_andnot_ps(a, b); }  // ~a & b
  // The kernels combine comparisons as lane masks of all ones, as the narrower paths do.
  static R mask(__mmask16 m) { return _mm512_castsi512_ps(_mm512_movm_epi32(m)); }
  static R lt(R a, R b) { return mask(_mm512_cmp_ps_mask(a, b, _CMP_LT_OS)); }
  static R le(R a, R b) { return mask(_mm512_cmp_ps_mask(a, b, _CMP_LE_OS)); }
  static R gt(R a, R b) { return mask(_mm512_cmp_ps_mask(a, b, _CMP_GT_OS)); }
  static R ge(R a, R b) { return mask(_mm512_cmp_ps_mask(a, b, _CMP_GE_OS)); }
  static R nle(R a, R b) { return mask(_mm512_cmp_ps_mask(a, b, _CMP_NLE_US)); }
  static bool none(R m) { return _mm512_movepi32_mask(_mm512_castps_si512(m)) == 0; }

  // Lane i of the result: lane idx[i] of the 32 lanes of a then b.
  static R pick(R a, const __m512i& idx, R b) { return _mm512_permutex2var_ps(a, idx, b); }

  // Sixteen cells of four floats to and from four planar vectors: first each half of the cells into one
  // vector of depths and x flows and one of z flows and foam, then the halves together.
  static void load_cells(const float* cells, float* save, R& d, R& flowX, R& flowZ, R& foam) {
    const R c0 = _mm512_loadu_ps(cells), c1 = _mm512_loadu_ps(cells + 16);
    const R c2 = _mm512_loadu_ps(cells + 32), c3 = _mm512_loadu_ps(cells + 48);
    if (save) {
      _mm512_storeu_ps(save, c0);
      _mm512_storeu_ps(save + 16, c1);
      _mm512_storeu_ps(save + 32, c2);
      _mm512_storeu_ps(save + 48, c3);
    }
    const __m512i first = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
    const __m512i second = _mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
    const __m512i low = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    const __m512i high = _mm512_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    const R dx0 = pick(c0, first, c1), zf0 = pick(c0, second, c1);
    const R dx1 = pick(c2, first, c3), zf1 = pick(c2, second, c3);
    d = pick(dx0, low, dx1);
    flowX = pick(dx0, high, dx1);
    flowZ = pick(zf0, low, zf1);
    foam = pick(zf0, high, zf1);
  }
  static void store_cells(float* cells, R d, R flowX, R flowZ, R foam) {
    const __m512i low = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    const __m512i high = _mm512_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m512i first = _mm512_setr_epi32(0, 8, 16, 24, 1, 9, 17, 25, 2, 10, 18, 26, 3, 11, 19, 27);
    const __m512i second = _mm512_setr_epi32(4, 12, 20, 28, 5, 13, 21, 29, 6, 14, 22, 30, 7, 15, 23, 31);
    const R dx0 = pick(d, low, flowX), dx1 = pick(d, high, flowX);
    const R zf0 = pick(flowZ, low, foam), zf1 = pick(flowZ, high, foam);
    _mm512_storeu_ps(cells, pick(dx0, first, zf0));
    _mm512_storeu_ps(cells + 16, pick(dx0, second, zf0));
    _mm512_storeu_ps(cells + 32, pick(dx1, first, zf1));
    _mm512_storeu_ps(cells + 48, pick(dx1, second, zf1));
  }
};

}  // namespace

const WaterKernels water_kernels_avx512 = water_kernels<Avx512>();
