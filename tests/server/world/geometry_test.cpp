/*
 * Checks the vector, quaternion and matrix helpers against values worked out by hand. A matrix is
 * three rows, right, up and at, plus a position, and the conversions must leave that position
 * alone. Quaternions are written w first and Euler angles are in radians, while the facing angle
 * is in degrees. Several tests pass a rotation through one conversion and back through another, so
 * a sign or row order changed in one function alone shows up as a mismatch.
 */
#include "server/world/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// NaN makes every ordered comparison false, so a bound written as "refuse if beyond the limit"
// would let it through. The table below tries it in each component.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kTolerance = 1e-5f;
// A component near zero comes back as the root of a rounding error.
constexpr float kRoundTripTolerance = 1e-3f;

void ExpectNear(Vector3 expected, Vector3 actual) {
  EXPECT_NEAR(expected.x, actual.x, kTolerance);
  EXPECT_NEAR(expected.y, actual.y, kTolerance);
  EXPECT_NEAR(expected.z, actual.z, kTolerance);
}

// Signs count here: q and -q are the same rotation but do not compare as near.
void ExpectNear(Quaternion expected, Quaternion actual, float tolerance = kTolerance) {
  EXPECT_NEAR(expected.w, actual.w, tolerance);
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// The length must not be zero, since every component is divided by it.
Quaternion Normalised(Quaternion q) {
  const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  return {q.w / length, q.x / length, q.y / length, q.z / length};
}

TEST(GeometryTest, BoundsAreStrictWhereTheyShouldBeAndRefuseNaN) {
  struct Case {
    Vector3 vector;
    bool position;
    bool velocity;
    bool unitRange;
  };
  // Positions lie strictly within 20000 in x and y, and strictly between -1000 and 200000 in z.
  // Velocities lie strictly within 100 in each component. The unit range alone includes its ends,
  // so 1 and -1 pass and 1.0001 does not.
  const Case cases[] = {
      {{0, 0, 0}, true, true, true},
      {{1, -1, 1}, true, true, true},
      {{19999.99f, -19999.99f, 199999}, true, false, false},
      {{20000, 0, 0}, false, false, false},
      {{0, -20000, 0}, false, false, false},
      {{0, 0, -1000}, false, false, false},
      {{0, 0, -999.9f}, true, false, false},
      {{0, 0, 200000}, false, false, false},
      {{99.99f, -99.99f, 99.99f}, true, true, false},
      {{100, 0, 0}, true, false, false},
      {{0, 0, -100}, true, false, false},
      {{1.0001f, 0, 0}, true, true, false},
      {{kNaN, 0, 0}, false, false, false},
      {{0, kNaN, 0}, false, false, false},
      {{0, 0, kNaN}, false, false, false},
      {{0, 0, kInfinity}, false, false, false},
      {{-kInfinity, 0, 0}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vector.x << ", " << c.vector.y << ", " << c.vector.z);
    EXPECT_EQ(c.position, IsPlausiblePosition(c.vector));
    EXPECT_EQ(c.velocity, IsPlausibleVelocity(c.vector));
    EXPECT_EQ(c.unitRange, IsUnitRange(c.vector));
  }
}

TEST(GeometryTest, VectorArithmetic) {
  EXPECT_EQ(5.0f, VectorLength({3, 4, 0}));
  EXPECT_EQ(29.0f, VectorLengthSquared({2, -3, 4}));
  EXPECT_EQ((Vector3{0, 0, 1}), CrossProduct({1, 0, 0}, {0, 1, 0}));
  // By components: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3. Swapped operands would flip
  // all the signs.
  EXPECT_EQ((Vector3{-3, 6, -3}), CrossProduct({1, 2, 3}, {4, 5, 6}));

  // The point's components weigh the rows; read by columns, the matrix would give another point.
  const GameMatrix m{{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}, {10, 20, 30}};
  // Once right, twice up and three times at, plus the position: (0, 1, 0) + (-2, 0, 0) + (0, 0, 6)
  // + (10, 20, 30) = (8, 21, 36). Read by columns it would be (12, 19, 36).
  EXPECT_EQ((Vector3{10 - 2, 20 + 1, 30 + 6}), TransformPoint(m, {1, 2, 3}));
}

TEST(GeometryTest, QuaternionsAndRowsConvertBothWays) {
  // The nines must all be overwritten, and the position 7, 8, 9 must survive.
  GameMatrix matrix{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {7, 8, 9}};
  MatrixFromQuaternion({1, 0, 0, 0}, matrix);
  EXPECT_EQ((GameMatrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {7, 8, 9}}), matrix);
  EXPECT_EQ((Quaternion{1, 0, 0, 0}), QuaternionFromMatrix(matrix));

  // Not normalised: a quaternion of length 2 scales the rows by 4.
  MatrixFromQuaternion({2, 0, 0, 0}, matrix);
  EXPECT_EQ((GameMatrix{{4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {7, 8, 9}}), matrix);

  // A quarter turn about z: right is the first row, not the first column.
  const float half = std::sqrt(0.5f);
  // The components are the cosine and sine of half the angle: 45 degrees for a turn of 90.
  MatrixFromQuaternion({half, 0, 0, half}, matrix);
  ExpectNear({0, -1, 0}, matrix.right);
  ExpectNear({1, 0, 0}, matrix.up);
  ExpectNear({0, 0, 1}, matrix.at);

  // Every sign of x, y and z comes back from the rows.
  const Quaternion rotations[] = {Normalised({0.5f, -0.3f, 0.6f, -0.2f}),
                                  Normalised({0.9f, 0.1f, -0.2f, 0.3f}),
                                  Normalised({0.2f, -0.7f, -0.4f, 0.5f}),
                                  {half, 0, 0, half}};
  // All of these have a positive w. As q and -q give the same rows, only one of the two can come
  // back.
  for (const Quaternion& q : rotations) {
    MatrixFromQuaternion(q, matrix);
    ExpectNear(q, QuaternionFromMatrix(matrix), kRoundTripTolerance);
  }
}

TEST(GeometryTest, EulerAnglesTradeXAndZOnTheWayBack) {
  EXPECT_EQ((Quaternion{1, 0, 0, 0}), QuaternionFromEuler({0, 0, 0}));
  ExpectNear({std::cos(0.4f), std::sin(0.4f), 0, 0}, QuaternionFromEuler({0.8f, 0, 0}));
  ExpectNear({std::cos(0.3f), 0, 0, std::sin(0.3f)}, QuaternionFromEuler({0, 0, 0.6f}));
  // A turn of 0.8 given as x comes back as z, so the two conversions are not inverses of each
  // other. The y angle keeps its place.
  ExpectNear({0, 0, 0.8f}, EulerFromQuaternion(QuaternionFromEuler({0.8f, 0, 0})));
  ExpectNear({0, 0.5f, 0}, EulerFromQuaternion(QuaternionFromEuler({0, 0.5f, 0})));
}

TEST(GeometryTest, MatrixFromEulerGivesARightHandedRotation) {
  GameMatrix matrix{{}, {}, {}, {1, 2, 3}};
  MatrixFromEuler(0.3f, -1.1f, 2.5f, matrix);
  EXPECT_EQ((Vector3{1, 2, 3}), matrix.position);
  // Right cross up equals at only in a right-handed set of axes, and the unit lengths below rule
  // out scaling.
  ExpectNear(matrix.at, CrossProduct(matrix.right, matrix.up));
  EXPECT_NEAR(1, VectorLength(matrix.right), kTolerance);
  EXPECT_NEAR(1, VectorLength(matrix.up), kTolerance);
  // The up row depends on the x and z angles only; the -1.1 about y does not enter it.
  ExpectNear({-std::sin(2.5f) * std::cos(0.3f), std::cos(2.5f) * std::cos(0.3f), std::sin(0.3f)},
             matrix.up);

  // A heading alone turns about z. Its rows turn the other way from a quaternion's, so the
  // quaternion read from them has -z, and the rows made again from that keep the heading.
  MatrixFromEuler(0, 0, 0.6f, matrix);
  ExpectNear({std::cos(0.6f), std::sin(0.6f), 0}, matrix.right);
  ExpectNear({0, 0, 1}, matrix.at);
  const Quaternion heading = QuaternionFromMatrix(matrix);
  ExpectNear({std::cos(0.3f), 0, 0, -std::sin(0.3f)}, heading);
  MatrixFromQuaternion(heading, matrix);
  // The heading of 0.6 radians is about 34.38 degrees, and it survives the way through the
  // quaternion.
  EXPECT_NEAR(0.6f * 180 / 3.1415927f, FacingAngleFromUpRow(matrix.up), 1e-3f);
}

TEST(GeometryTest, FacingAngleComesFromTheUpRowInZeroTo360) {
  struct Case {
    Vector3 up;
    float degrees;
  };
  // The angle grows from +y towards -x, so (-1, 0) is 90 degrees. The row need not have length 1,
  // and its z is ignored: (1, 1, 5) still gives 315.
  const Case cases[] = {
      {{0, 1, 0}, 0},   {{-1, 0, 0}, 90}, {{0, -1, 0}, 180},
      {{1, 0, 0}, 270}, {{-1, 1, 0}, 45}, {{1, 1, 5}, 315},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.degrees, FacingAngleFromUpRow(c.up), 1e-4f) << c.up.x << ", " << c.up.y;
  }

  GameMatrix matrix;
  MatrixFromEuler(0, 0, -0.5f, matrix);
  // -0.5 radians is about -28.65 degrees, which must come out as 331.35 and not as a negative
  // angle.
  EXPECT_NEAR(360 - 0.5f * 180 / 3.1415927f, FacingAngleFromUpRow(matrix.up), 1e-3f);
}

}  // namespace
