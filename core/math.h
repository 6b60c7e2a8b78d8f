/*
 * Wraps SSE2 registers in small value types that convert implicitly to and from the intrinsics'
 * own types, so operators and helpers can return an intrinsic's result as it is. Comparison masks
 * flow into select or the bitwise operators, or through movemask into an ordinary branch. Dot
 * products and lengths stay in registers as four equal lanes, ready to scale a vector, and getX
 * takes one out as a float. Rotations are built as quaternions, joined with quat_mul and turned
 * into matrix rows by quat_to_matrix, after which transform applies them. Nothing here keeps
 * state, but rounding depends on the processor's current mode.
 */
#pragma once
// Single-precision SIMD math: float4 (four lanes in one SSE register), float4x4 (four rows), quat (a
// float4 with w the scalar part), plain float2/float3 records and the rounding helpers.
// Conventions: row vectors times matrices (v x M), translation in the fourth row, left-handed
// projection with depth 0..1. Comparisons answer lane masks (all bits set where true), never bools.
#include <emmintrin.h>
#include <cmath>

// Four 32-bit integers, chiefly the result of the float conversions below.
struct int4 {
  __m128i v;

  int4() : v(_mm_setzero_si128()) {}
  int4(__m128i x) : v(x) {}
  int4(int x, int y, int z, int w) : v(_mm_setr_epi32(x, y, z, w)) {}
  operator __m128i() const { return v; }

  int getX() const { return _mm_cvtsi128_si32(v); }
  int getY() const { return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1))); }
  int getZ() const { return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2))); }
  int getW() const { return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3))); }
};

// Needs 16-byte alignment because of its register member, so a plain float array cannot simply be
// cast to it. The default constructor gives zeros, unlike float2 and float3, which start
// uninitialised.
struct float4 {
  __m128 v;

  float4() : v(_mm_setzero_ps()) {}
  float4(__m128 x) : v(x) {}
  float4(float x, float y, float z, float w) : v(_mm_setr_ps(x, y, z, w)) {}
  // Explicit, so that a lone float is never spread over four lanes by accident.
  explicit float4(float s) : v(_mm_set1_ps(s)) {}
  operator __m128() const { return v; }

  static float4 zero() { return _mm_setzero_ps(); }

  float getX() const { return _mm_cvtss_f32(v); }
  // Lanes other than x must first be shuffled into the lowest lane, so these cost one step more
  // than getX.
  float getY() const { return _mm_cvtss_f32(shuf<1, 1, 1, 1>()); }
  float getZ() const { return _mm_cvtss_f32(shuf<2, 2, 2, 2>()); }
  float getW() const { return _mm_cvtss_f32(shuf<3, 3, 3, 3>()); }

  float4 splatX() const { return shuf<0, 0, 0, 0>(); }
  float4 splatY() const { return shuf<1, 1, 1, 1>(); }
  float4 splatZ() const { return shuf<2, 2, 2, 2>(); }
  float4 splatW() const { return shuf<3, 3, 3, 3>(); }

  // The raw bits, not a conversion: 1.0f reads as 0x3F800000, and a mask lane as -1 or 0.
  int bitsX() const { return _mm_cvtsi128_si32(_mm_castps_si128(v)); }
  int bitsY() const { return _mm_cvtsi128_si32(_mm_castps_si128(shuf<1, 1, 1, 1>())); }
  int bitsZ() const { return _mm_cvtsi128_si32(_mm_castps_si128(shuf<2, 2, 2, 2>())); }
  int bitsW() const { return _mm_cvtsi128_si32(_mm_castps_si128(shuf<3, 3, 3, 3>())); }

  // The letters name the source lane for each result lane in order: (1, 2, 3, 4).xzxz() is (1, 3,
  // 1, 3).
  float4 xzxz() const { return shuf<0, 2, 0, 2>(); }
  float4 xzww() const { return shuf<0, 2, 3, 3>(); }
  float4 yxwz() const { return shuf<1, 0, 3, 2>(); }
  float4 yxww() const { return shuf<1, 0, 3, 3>(); }
  float4 zwxy() const { return shuf<2, 3, 0, 1>(); }
  float4 zwxw() const { return shuf<2, 3, 0, 3>(); }
  float4 wzyx() const { return shuf<3, 2, 1, 0>(); }
  float4 wzyw() const { return shuf<3, 2, 1, 3>(); }

  // Writes just four bytes, and p needs no 16-byte alignment.
  void storeX(float* p) const { _mm_store_ss(p, v); }
  void storeY(float* p) const { _mm_store_ss(p, shuf<1, 1, 1, 1>()); }
  void storeZ(float* p) const { _mm_store_ss(p, shuf<2, 2, 2, 2>()); }

  float4& operator+=(const float4& b) { v = _mm_add_ps(v, b.v); return *this; }
  float4& operator-=(const float4& b) { v = _mm_sub_ps(v, b.v); return *this; }
  float4& operator*=(const float4& b) { v = _mm_mul_ps(v, b.v); return *this; }
  float4& operator/=(const float4& b) { v = _mm_div_ps(v, b.v); return *this; }
  float4& operator*=(float s) { v = _mm_mul_ps(v, _mm_set1_ps(s)); return *this; }
  float4& operator/=(float s) { v = _mm_div_ps(v, _mm_set1_ps(s)); return *this; }

 private:
  // Lane i of the result is lane Ai of v.
  template <int A0, int A1, int A2, int A3>
  __m128 shuf() const { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(A3, A2, A1, A0)); }
};

inline float4 operator+(const float4& a, const float4& b) { return _mm_add_ps(a, b); }
inline float4 operator-(const float4& a, const float4& b) { return _mm_sub_ps(a, b); }
// Multiplies lane by lane; the dot functions below add the products up.
inline float4 operator*(const float4& a, const float4& b) { return _mm_mul_ps(a, b); }
inline float4 operator/(const float4& a, const float4& b) { return _mm_div_ps(a, b); }
inline float4 operator+(const float4& a, float s) { return _mm_add_ps(a, _mm_set1_ps(s)); }
inline float4 operator-(const float4& a, float s) { return _mm_sub_ps(a, _mm_set1_ps(s)); }
inline float4 operator*(const float4& a, float s) { return _mm_mul_ps(a, _mm_set1_ps(s)); }
inline float4 operator/(const float4& a, float s) { return _mm_div_ps(a, _mm_set1_ps(s)); }
inline float4 operator+(float s, const float4& a) { return _mm_add_ps(_mm_set1_ps(s), a); }
inline float4 operator-(float s, const float4& a) { return _mm_sub_ps(_mm_set1_ps(s), a); }
inline float4 operator*(float s, const float4& a) { return _mm_mul_ps(_mm_set1_ps(s), a); }
inline float4 operator/(float s, const float4& a) { return _mm_div_ps(_mm_set1_ps(s), a); }
// Subtracts from zero, so a zero lane gives +0 and not -0.
inline float4 operator-(const float4& a) { return _mm_sub_ps(_mm_setzero_ps(), a); }

// These work on raw bits: mask & value keeps the lane where the mask is set and gives 0 elsewhere.
inline float4 operator&(const float4& a, const float4& b) { return _mm_and_ps(a, b); }
inline float4 operator|(const float4& a, const float4& b) { return _mm_or_ps(a, b); }
inline float4 operator^(const float4& a, const float4& b) { return _mm_xor_ps(a, b); }

// Lane masks.
inline float4 operator==(const float4& a, const float4& b) { return _mm_cmpeq_ps(a, b); }
// A lane holding a NaN on either side compares false in all of these, so !(a < b) is not the same
// as a >= b.
inline float4 operator<(const float4& a, const float4& b) { return _mm_cmplt_ps(a, b); }
inline float4 operator<=(const float4& a, const float4& b) { return _mm_cmple_ps(a, b); }
inline float4 operator>(const float4& a, const float4& b) { return _mm_cmpgt_ps(a, b); }
inline float4 operator>=(const float4& a, const float4& b) { return _mm_cmpge_ps(a, b); }
inline float4 operator==(const float4& a, float s) { return _mm_cmpeq_ps(a, _mm_set1_ps(s)); }
inline float4 operator<(const float4& a, float s) { return _mm_cmplt_ps(a, _mm_set1_ps(s)); }
inline float4 operator<=(const float4& a, float s) { return _mm_cmple_ps(a, _mm_set1_ps(s)); }
inline float4 operator>(const float4& a, float s) { return _mm_cmpgt_ps(a, _mm_set1_ps(s)); }
inline float4 operator>=(const float4& a, float s) { return _mm_cmpge_ps(a, _mm_set1_ps(s)); }
// Bit i = sign bit of lane i.
inline int movemask(const float4& m) { return _mm_movemask_ps(m); }

// When either lane is a NaN, both vmin and vmax return b's lane, so the order of the arguments
// matters.
inline float4 vmin(const float4& a, const float4& b) { return _mm_min_ps(a, b); }
inline float4 vmax(const float4& a, const float4& b) { return _mm_max_ps(a, b); }
// -0.0f has only the sign bit set; clearing that bit leaves the magnitude.
inline float4 vabs(const float4& a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
inline float4 vsqrt(const float4& a) { return _mm_sqrt_ps(a); }
// The processor's approximations (about 12 bits); results differ between processor makers.
inline float4 vrsqrt(const float4& a) { return _mm_rsqrt_ps(a); }
inline float4 vrcp(const float4& a) { return _mm_rcp_ps(a); }
// A NaN lane comes out as 1, because the minimum returns its second operand.
inline float4 saturate(const float4& a) { return _mm_max_ps(_mm_min_ps(a, _mm_set1_ps(1.0f)), _mm_setzero_ps()); }
// Takes a where the mask is set and b elsewhere. Both are already computed, and mask lanes must be
// all ones or all zeros, or the bits of the two values mix.
inline float4 select(const float4& mask, const float4& a, const float4& b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
// t is not clamped, so values outside 0 to 1 extrapolate.
inline float4 lerp(const float4& a, const float4& b, float t) { return a + (b - a) * t; }

// Conversions. Rounding to nearest relies on the default MXCSR mode (nearest, ties to even).
inline float4 to_float(const int4& i) { return _mm_cvtepi32_ps(i); }
// Ties go to the even integer: 2.5 gives 2 and 3.5 gives 4. Values outside the integer range, and
// NaN, give the smallest int.
inline int4 to_int_round(const float4& v) { return _mm_cvtps_epi32(v); }
// Drops the fraction towards zero: -1.5 gives -1.
inline int4 to_int_trunc(const float4& v) { return _mm_cvttps_epi32(v); }
// The exact floor, for values within the 32-bit integer range.
inline int4 to_int_floor(const float4& v) {
  __m128i t = _mm_cvttps_epi32(v);
  __m128 above = _mm_cmpgt_ps(_mm_cvtepi32_ps(t), v);  // truncation went up for negative fractions
  // A true mask lane read as an integer is -1, so adding it subtracts one: -1.5 truncates to -1,
  // which is above -1.5, and becomes -2. For 2.5 the mask is 0 and 2 stays.
  return _mm_add_epi32(t, _mm_castps_si128(above));
}
inline int round_int(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }
// The exact floor and ceiling, for values within the 32-bit integer range.
inline int floor_int(float x) {
  int t = _mm_cvttss_si32(_mm_set_ss(x));
  // -0.25 truncates to 0, which is above it, so the answer is -1.
  return float(t) > x ? t - 1 : t;
}
inline int ceil_int(float x) {
  int t = _mm_cvttss_si32(_mm_set_ss(x));
  // 1.25 truncates to 1, which is below it, so the answer is 2; -1.5 truncates to -1, already the
  // ceiling.
  return float(t) < x ? t + 1 : t;
}

inline float minf(float a, float b) { return a < b ? a : b; }
inline float lerpf(float a, float b, float t) { return a + (b - a) * t; }

// Products and lengths: the sums are broadcast to all four lanes.
inline float4 hsum4(const float4& v) {
  float4 pairs = v + v.yxwz();  // (x+y, y+x, z+w, w+z)
  // For (1, 2, 3, 4) the pairs are (3, 3, 7, 7), and adding the swapped halves gives 10 in each
  // lane.
  return pairs + pairs.zwxy();
}
inline float4 dot4(const float4& a, const float4& b) { return hsum4(a * b); }
inline float4 dot3(const float4& a, const float4& b) {
  // The product's w lane is never added, so w may hold anything here.
  float4 m = a * b;
  return m.splatX() + m.splatY() + m.splatZ();
}
inline float4 dot2(const float4& a, const float4& b) {
  float4 m = a * b;
  return m.splatX() + m.splatY();
}
inline float4 length_sq4(const float4& v) { return dot4(v, v); }
inline float4 length_sq3(const float4& v) { return dot3(v, v); }
inline float4 length_sq2(const float4& v) { return dot2(v, v); }
inline float4 length4(const float4& v) { return vsqrt(length_sq4(v)); }
inline float4 length3(const float4& v) { return vsqrt(length_sq3(v)); }
inline float4 length2(const float4& v) { return vsqrt(length_sq2(v)); }
// Zero lanes for a zero vector.
inline float4 normalize4(const float4& v) {
  float4 len = length4(v);
  // The division has already produced NaN lanes for a zero length; select throws them away. The
  // test is exact, but a vector so small that its squares underflow to zero also returns zero.
  return select(len == 0.0f, float4::zero(), v / len);
}
// All four lanes are divided by the xyz length (w too); zero lanes for a zero xyz part.
inline float4 normalize3(const float4& v) {
  float4 len = length3(v);
  return select(len == 0.0f, float4::zero(), v / len);
}
// Approximate, w scaled too; a zero vector gives non-numbers.
inline float4 normalize3_fast(const float4& v) { return v * vrsqrt(length_sq3(v)); }
// The w lane is 0. The x axis crossed with the y axis gives the z axis.
inline float4 cross3(const float4& a, const float4& b) {
  float ax = a.getX(), ay = a.getY(), az = a.getZ();
  float bx = b.getX(), by = b.getY(), bz = b.getZ();
  return float4(ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx, 0.0f);
}

struct float2 {
  float x, y;

  float2() = default;
  float2(float ax, float ay) : x(ax), y(ay) {}

  float dot(const float2& b) const { return x * b.x + y * b.y; }
  float2 operator*(float s) const { return float2(x * s, y * s); }
  float2& operator-=(const float2& b) {
    x -= b.x;
    y -= b.y;
    return *this;
  }
  float lengthSq() const { return x * x + y * y; }
  // A zero vector stays (0, 0).
  float2 normalize() const {
    float l = lengthSq();
    if (l == 0.0f) return float2(0.0f, 0.0f);
    // One division and two products, so the result can differ in the last bit from dividing each
    // part.
    float inv = 1.0f / std::sqrt(l);
    return float2(x * inv, y * inv);
  }
  // A quarter turn that takes (1, 0) to (0, 1); the length is kept.
  float2 perp() const { return float2(-y, x); }
};

// Twelve packed bytes with no alignment beyond a float's, unlike float4.
struct float3 {
  float x, y, z;

  float3() = default;
  float3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
};

// A default-constructed matrix is all zeros, not the identity, because each row starts as a zero
// float4.
struct float4x4 {
  float4 r0, r1, r2, r3;  // r3 is the translation row

  float4x4() = default;
  float4x4(const float4& a, const float4& b, const float4& c, const float4& d) : r0(a), r1(b), r2(c), r3(d) {}

  static float4x4 identity() {
    return float4x4(float4(1, 0, 0, 0), float4(0, 1, 0, 0), float4(0, 0, 1, 0), float4(0, 0, 0, 1));
  }
  // With row vectors a positive angle turns +y towards -z. The three rotation functions agree in
  // sense with the quaternion axes below, so the two forms can be mixed.
  static float4x4 rotationX(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    return float4x4(float4(1, 0, 0, 0), float4(0, c, -s, 0), float4(0, s, c, 0), float4(0, 0, 0, 1));
  }
  // A positive angle turns +x towards +z.
  static float4x4 rotationY(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    return float4x4(float4(c, 0, s, 0), float4(0, 1, 0, 0), float4(-s, 0, c, 0), float4(0, 0, 0, 1));
  }
  // A positive angle turns +x towards -y.
  static float4x4 rotationZ(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    return float4x4(float4(c, -s, 0, 0), float4(s, c, 0, 0), float4(0, 0, 1, 0), float4(0, 0, 0, 1));
  }
  // Left-handed, depth 0 at zn and 1 at zf after division by w.
  static float4x4 perspective(float fovy, float aspect, float zn, float zf) {
    // fovy is the full vertical angle in radians. The third row's 1 copies z into w for the
    // division. With zn = 1 and zf = 3, q is 1.5: z = 1 gives 1.5 - 1.5 = 0, and z = 3 gives 4.5 -
    // 1.5 = 3, which divided by w = 3 is 1. zn and zf must differ.
    float ys = 1.0f / std::tan(fovy * 0.5f);
    float xs = ys / aspect;
    float q = zf / (zf - zn);
    return float4x4(float4(xs, 0, 0, 0), float4(0, ys, 0, 0), float4(0, 0, q, 1), float4(0, 0, -q * zn, 0));
  }

  const float4& row(int i) const {
    switch (i) {
      case 0: return r0;
      case 1: return r1;
      case 2: return r2;
      // Any index outside 0 to 2, negative ones included, answers the translation row.
      default: return r3;
    }
  }
  float4 column(int i) const {
    // A shuffle needs its lanes fixed at compile time, so the rows go through memory to be indexed
    // by i. _mm_store_ps requires the alignment, and i must be 0 to 3.
    alignas(16) float m[4][4];
    _mm_store_ps(m[0], r0);
    _mm_store_ps(m[1], r1);
    _mm_store_ps(m[2], r2);
    _mm_store_ps(m[3], r3);
    return float4(m[0][i], m[1][i], m[2][i], m[3][i]);
  }
  // Row vector times matrix.
  float4 transform(const float4& v) const {
    // With w = 1 the translation row is added, for a point; with w = 0 it drops out, for a
    // direction. The result is not divided by w.
    return v.splatX() * r0 + v.splatY() * r1 + v.splatZ() * r2 + v.splatW() * r3;
  }
};

// a x b: a is applied first.
inline float4x4 multiply(const float4x4& a, const float4x4& b) {
  // Passing each row of a through b makes v x (a x b) equal (v x a) x b.
  return float4x4(b.transform(a.r0), b.transform(a.r1), b.transform(a.r2), b.transform(a.r3));
}

// General inverse by cofactors; a singular matrix is not detected.
float4x4 inverse(const float4x4& m);

// Quaternions (x, y, z, w), w the scalar part.
typedef float4 quat;

// The axis may have any length but zero: a zero axis leaves only the scalar part, which is not a
// unit quaternion unless the sine of the half angle is zero.
inline quat quat_from_axis_angle(const float4& axis, float angle) {
  float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
  float4 n = normalize3(axis) * s;
  // normalize3 scaled the axis's w lane as well, so it is replaced by the cosine.
  return float4(n.getX(), n.getY(), n.getZ(), c);
}
inline quat quat_rotation_y(float angle) { return float4(0, std::sin(angle * 0.5f), 0, std::cos(angle * 0.5f)); }
inline quat quat_rotation_z(float angle) { return float4(0, 0, std::sin(angle * 0.5f), std::cos(angle * 0.5f)); }
// Matches multiply on the matrices of a and b, so under row vectors a is applied first. The order
// matters.
inline quat quat_mul(const quat& a, const quat& b) {
  float ax = a.getX(), ay = a.getY(), az = a.getZ(), aw = a.getW();
  float bx = b.getX(), by = b.getY(), bz = b.getZ(), bw = b.getW();
  return float4(aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
                aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz);
}
// The rotation turning direction a into direction b; zero for opposite directions.
inline quat quat_arc(const float4& a, const float4& b) {
  // For an angle t between the inputs, the cross product has length |a||b| sin t and w is |a||b|(1
  // + cos t), whose ratio is tan(t / 2), the half angle a quaternion needs. The inputs need not be
  // unit length: perpendicular unit vectors give w = 1 and a cross product of length 1, hence 90
  // degrees.
  float w = std::sqrt(length_sq3(a).getX() * length_sq3(b).getX()) + dot3(a, b).getX();
  float4 c = cross3(a, b);
  return normalize4(float4(c.getX(), c.getY(), c.getZ(), w));
}
// No sign flip towards the shorter path.
inline quat quat_nlerp(const quat& a, const quat& b, float t) { return normalize4(a + (b - a) * t); }
// The first row of the rotation matrix, where the x axis ends up. The form 2(w² + x²) - 1 holds
// only for a unit quaternion; a zero one would give (-1, 0, 0).
inline float4 quat_axis_x(const quat& q) {
  float x = q.getX(), y = q.getY(), z = q.getZ(), w = q.getW();
  return float4(2 * (w * w + x * x) - 1, 2 * (x * y - w * z), 2 * (x * z + w * y), 0);
}
inline float4 quat_axis_y(const quat& q) {
  float x = q.getX(), y = q.getY(), z = q.getZ(), w = q.getW();
  return float4(2 * (x * y + w * z), 2 * (w * w + y * y) - 1, 2 * (y * z - w * x), 0);
}
inline float4 quat_axis_z(const quat& q) {
  float x = q.getX(), y = q.getY(), z = q.getZ(), w = q.getW();
  return float4(2 * (x * z - w * y), 2 * (y * z + w * x), 2 * (w * w + z * z) - 1, 0);
}
// Rotation rows scaled by scale, then the position row unchanged.
inline float4x4 quat_to_matrix(const quat& q, const float4& position, float scale) {
  // The three rotation rows have w = 0, so position should carry w = 1 for points to keep w = 1
  // through transform.
  return float4x4(quat_axis_x(q) * scale, quat_axis_y(q) * scale, quat_axis_z(q) * scale, position);
}
