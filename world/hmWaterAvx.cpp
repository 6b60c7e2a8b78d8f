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
};

}  // namespace

void water_flow_row_avx(const FlowRowArgs& a, const WaterConstants& c) { flow_row_kernel<Avx>(a, c); }
void water_share_row_avx(const ShareRowArgs& a, const WaterConstants& c) { share_row_kernel<Avx>(a, c); }
