/*
 * Checks the vector, quaternion and matrix functions against hand-computed values and against each
 * other. Helpers compare lane by lane, and a tolerance of 0 demands equal values, so it appears
 * where the arithmetic is exact. Later tests build on earlier ones: quaternions are compared with
 * the rotation matrices, and inverses are checked by multiplying back to the identity. Vectors are
 * rows multiplied from the left, which fixes the signs and the order of products throughout.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "core/math.h"

namespace {

void expect_near4(const float4& a, const float4& b, float tol, const char* what = "") {
  EXPECT_NEAR(a.getX(), b.getX(), tol) << what;
  EXPECT_NEAR(a.getY(), b.getY(), tol) << what;
  EXPECT_NEAR(a.getZ(), b.getZ(), tol) << what;
  EXPECT_NEAR(a.getW(), b.getW(), tol) << what;
}

// Passes no label on, so a failure shows the differing values but not the row they came from.
void expect_near_m(const float4x4& a, const float4x4& b, float tol) {
  for (int i = 0; i < 4; i++) expect_near4(a.row(i), b.row(i), tol);
}

TEST(math, rounding_helpers) {
  struct Case {
    float x;
    int round, floor, ceil, trunc;
  };
  // Columns follow the struct: input, round, floor, ceil, trunc. Halves round to the even
  // neighbour, so 2.5 gives 2 but 3.5 gives 4, and -2.5 gives -2. 255.99998f lies just below 256:
  // it rounds up to 256 while its floor stays 255.
  const Case cases[] = {
      {2.0f, 2, 2, 2, 2},       {3.0f, 3, 3, 3, 3},      {5.0f, 5, 5, 5, 5},       {-3.0f, -3, -3, -3, -3},
      {-0.5f, 0, -1, 0, 0},     {2.25f, 2, 2, 3, 2},     {2.5f, 2, 2, 3, 2},       {3.5f, 4, 3, 4, 3},
      {-2.5f, -2, -3, -2, -2},  {-1.7f, -2, -2, -1, -1}, {0.0f, 0, 0, 0, 0},       {255.99998f, 256, 255, 256, 255},
      {1e6f + 1, 1000001, 1000001, 1000001, 1000001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_int(c.x), c.round) << c.x;
    EXPECT_EQ(floor_int(c.x), c.floor) << c.x;
    EXPECT_EQ(ceil_int(c.x), c.ceil) << c.x;
    // The vector versions must agree with the scalar ones; the checks read different lanes because
    // the input is the same in all four.
    int4 v = to_int_floor(float4(c.x));
    EXPECT_EQ(v.getX(), c.floor) << c.x;
    EXPECT_EQ(v.getW(), c.floor) << c.x;
    EXPECT_EQ(to_int_round(float4(c.x)).getY(), c.round) << c.x;
    EXPECT_EQ(to_int_trunc(float4(c.x)).getZ(), c.trunc) << c.x;
  }
  // Every odd and even integer stays where it is.
  for (int i = -300; i <= 300; i++) {
    EXPECT_EQ(floor_int(float(i)), i);
    EXPECT_EQ(ceil_int(float(i)), i);
    EXPECT_EQ(to_int_floor(float4(float(i))).getZ(), i);
  }
}

TEST(math, lanes_masks_and_sums) {
  float4 v(1, 2, 3, 4);
  EXPECT_EQ(v.getW(), 4.0f);
  EXPECT_EQ(v.splatY().getZ(), 2.0f);
  // The raw IEEE 754 bits of 1.0f, not a conversion to integer.
  EXPECT_EQ(v.bitsX(), 0x3F800000);
  expect_near4(v.wzyx(), float4(4, 3, 2, 1), 0);
  expect_near4(v.xzww(), float4(1, 3, 4, 4), 0);
  // Lane x is bit 0 and lane w bit 3, so a mask true for z and w (3 and 4 exceed 2) reads 1100.
  EXPECT_EQ(movemask(v > 2.0f), 0b1100);
  EXPECT_EQ(movemask(v == float4(1, 0, 3, 0)), 0b0101);
  // Where the mask is set the second argument is taken, otherwise the third.
  expect_near4(select(v < 2.5f, v, float4(9.0f)), float4(1, 2, 9, 9), 0);
  expect_near4(vabs(-v), v, 0);
  expect_near4(saturate(float4(-1, 0.5f, 2, 1)), float4(0, 0.5f, 1, 1), 0);
  EXPECT_EQ(hsum4(v).getZ(), 10.0f);
  // 1 + 4 + 9 = 14: the 4 in w must not count.
  EXPECT_EQ(dot3(v, v).getW(), 14.0f);
  EXPECT_EQ(dot2(v, v).getX(), 5.0f);
  // The equal 7s in w must cancel, leaving w at 0.
  expect_near4(cross3(float4(1, 0, 0, 7), float4(0, 1, 0, 7)), float4(0, 0, 1, 0), 0);
  expect_near4(lerp(float4(0.0f), v, 0.5f), float4(0.5f, 1, 1.5f, 2), 0);
  expect_near4(2.0f - v, float4(1, 0, -1, -2), 0);
}

TEST(math, normalisation_guards_zero) {
  // A zero xyz gives zero in all lanes, even though w is 5, rather than NaN from dividing by a
  // zero length.
  expect_near4(normalize3(float4(0, 0, 0, 5)), float4(0.0f), 0);
  // The length comes from xyz alone (5), but w is divided by it too: 10 / 5 = 2.
  expect_near4(normalize3(float4(3, 0, 4, 10)), float4(0.6f, 0, 0.8f, 2), 1e-7f);
  expect_near4(normalize4(float4(0.0f)), float4(0.0f), 0);
  expect_near4(normalize4(float4(2, 0, 0, 0)), float4(1, 0, 0, 0), 0);
  expect_near4(normalize3_fast(float4(0, 3, 4, 0)), float4(0, 0.6f, 0.8f, 0), 1e-3f);
  float2 z = float2(0, 0).normalize();
  EXPECT_EQ(z.x, 0.0f);
  EXPECT_EQ(z.y, 0.0f);
  float2 p = float2(3, 4).normalize();
  EXPECT_FLOAT_EQ(p.x, 0.6f);
  EXPECT_EQ(float2(1, 2).perp().x, -2.0f);
}

TEST(math, rotations_agree_with_quaternions) {
  for (float a : {0.3f, 1.0f, -2.2f, 3.0f}) {
    float c = std::cos(a), s = std::sin(a);
    // The arguments after the quaternion are the translation, which becomes row 3, and a uniform
    // scale.
    expect_near_m(quat_to_matrix(quat_rotation_z(a), float4(0, 0, 0, 1), 1), float4x4::rotationZ(a), 1e-6f);
    expect_near_m(quat_to_matrix(quat_rotation_y(a), float4(0, 0, 0, 1), 1), float4x4::rotationY(a), 1e-6f);
    // The axis has length 2, so this also shows that it need not be a unit vector.
    expect_near_m(quat_to_matrix(quat_from_axis_angle(float4(2, 0, 0, 0), a), float4(0, 0, 0, 1), 1),
                  float4x4::rotationX(a), 1e-6f);
    // Row vector times matrix: (x, y) -> (x c + y s, -x s + y c).
    expect_near4(float4x4::rotationZ(a).transform(float4(2, 3, 0, 1)), float4(2 * c + 3 * s, -2 * s + 3 * c, 0, 1),
                 1e-6f);
  }
  quat q = quat_mul(quat_rotation_y(0.4f), quat_rotation_y(0.6f));
  expect_near4(q, quat_rotation_y(1.0f), 1e-6f);
  float4x4 m = quat_to_matrix(quat_rotation_z(0.5f), float4(5, 6, 7, 1), 2);
  // The scale of 2 multiplies the axis rows but leaves the translation row as given.
  expect_near4(m.r3, float4(5, 6, 7, 1), 0);
  expect_near4(m.r0, quat_axis_x(quat_rotation_z(0.5f)) * 2.0f, 0);
  expect_near4(quat_axis_y(quat_rotation_z(0.5f)), float4x4::rotationZ(0.5f).r1, 1e-6f);
  // A zero axis yields a zero vector part, while w still holds the cosine of half the angle.
  expect_near4(quat_from_axis_angle(float4(0.0f), 1.0f), float4(0, 0, 0, std::cos(0.5f)), 1e-7f);
}

TEST(math, arc_turns_one_direction_onto_another) {
  // The inputs are not unit length, yet equal directions give the identity quaternion.
  expect_near4(quat_arc(float4(1, 2, 3, 0), float4(1, 2, 3, 0)), float4(0, 0, 0, 1), 1e-6f);
  // Opposite directions have no unique axis to turn about; the result is all zeros, which is no
  // rotation, so callers must handle that case.
  expect_near4(quat_arc(float4(1, 0, 0, 0), float4(-1, 0, 0, 0)), float4(0.0f), 0);
  const float4 pairs[][2] = {{float4(1, 0, 0, 0), float4(0, 1, 0, 0)},
                             {float4(0.3f, -2, 1, 0), float4(4, 1, -0.5f, 0)},
                             {float4(0, 0, 5, 0), float4(0, 1, 1, 0)}};
  for (const auto& p : pairs) {
    // q a q* points along b.
    quat q = quat_arc(p[0], p[1]);
    // For a unit quaternion the conjugate, with its vector part negated, is the inverse.
    quat conj = q * float4(-1, -1, -1, 1);
    float4 a(p[0].getX(), p[0].getY(), p[0].getZ(), 0);
    float4 turned = quat_mul(quat_mul(q, a), conj);
    // A rotation keeps the length of a, which may differ from that of b, so only the directions
    // are compared.
    expect_near4(normalize3(turned), normalize3(p[1]), 1e-5f);
  }
  expect_near4(quat_nlerp(quat_rotation_z(0), quat_rotation_z(1), 1), quat_rotation_z(1), 1e-6f);
}

TEST(math, matrices) {
  float4x4 m(float4(1, 2, 0, 0), float4(0, 1, 0, 0), float4(3, 0, 2, 0), float4(4, 5, 6, 1));
  expect_near_m(multiply(float4x4::identity(), m), m, 0);
  expect_near_m(multiply(m, float4x4::identity()), m, 0);
  expect_near4(m.column(0), float4(1, 0, 3, 4), 0);
  // a then b.
  float4x4 t = float4x4::identity();
  t.r3 = float4(10, 0, 0, 1);
  // The quarter turn takes (1, 0) to (0, -1), then the shift adds 10 to x. In the opposite order
  // the result would be (0, -11).
  expect_near4(multiply(float4x4::rotationZ(1.5707964f), t).transform(float4(1, 0, 0, 1)), float4(10, -1, 0, 1), 1e-6f);

  float4x4 proj = float4x4::perspective(3.14159265f / 2, 1, 1, 101);
  // Points on the near plane (z = 1) and the far plane (z = 101) must reach depth 0 and 1 after
  // the division by w.
  float4 nearP = proj.transform(float4(0, 0, 1, 1));
  float4 farP = proj.transform(float4(0, 0, 101, 1));
  EXPECT_NEAR(nearP.getZ() / nearP.getW(), 0.0f, 1e-6f);
  EXPECT_NEAR(farP.getZ() / farP.getW(), 1.0f, 1e-6f);
  // A projection is not affine, so this needs a full 4x4 inverse; the view below covers rotation,
  // shear, scale and translation together.
  expect_near_m(multiply(proj, inverse(proj)), float4x4::identity(), 1e-5f);
  float4x4 view = multiply(float4x4::rotationY(0.7f), multiply(float4x4::rotationX(-0.3f), m));
  expect_near_m(multiply(view, inverse(view)), float4x4::identity(), 1e-5f);
}

}  // namespace
