/*
 * Checks reported vectors against fixed bounds and converts rotations between matrix rows,
 * quaternions, Euler angles and a heading. The matrix conversions go through Rotation, so the
 * element order and signs in RotationFromQuaternion and QuaternionFromRotation must change
 * together. Nothing here keeps state.
 */
#include "server/world/geometry.h"

#include <cmath>

namespace {

constexpr float kPositionLimitXY = 20000;
constexpr float kPositionFloorZ = -1000;
constexpr float kPositionCeilingZ = 200000;
constexpr float kVelocityLimit = 100;

// Pi rounded to single precision, as the float natives convert degrees, so the two agree.
constexpr float kPi = 3.1415927f;
constexpr float kFullTurnDegrees = 360;

bool StrictlyWithin(float value, float low, float high) { return low < value && value < high; }

// The square root of a sum that rounding may leave just below zero.
float HalfRootOfAtLeastZero(float sum) { return 0.5f * std::sqrt(std::fmax(0.0f, sum)); }

}  // namespace

// The limits themselves are refused: x = 20000 fails. Height has its own, uneven range, from -1000
// to 200000.
bool IsPlausiblePosition(Vector3 position) {
  return StrictlyWithin(position.x, -kPositionLimitXY, kPositionLimitXY) &&
         StrictlyWithin(position.y, -kPositionLimitXY, kPositionLimitXY) &&
         StrictlyWithin(position.z, kPositionFloorZ, kPositionCeilingZ);
}

bool IsPlausibleVelocity(Vector3 velocity) {
  return StrictlyWithin(velocity.x, -kVelocityLimit, kVelocityLimit) &&
         StrictlyWithin(velocity.y, -kVelocityLimit, kVelocityLimit) &&
         StrictlyWithin(velocity.z, -kVelocityLimit, kVelocityLimit);
}

// Tests components, not length: (1, 1, 1) passes.
bool IsUnitRange(Vector3 vector) {
  // Written as what must hold, so NaN fails; testing for values outside the range instead would
  // let it through.
  const auto within = [](float value) { return -1 <= value && value <= 1; };
  return within(vector.x) && within(vector.y) && within(vector.z);
}

float VectorLengthSquared(Vector3 v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

float VectorLength(Vector3 vector) { return std::sqrt(VectorLengthSquared(vector)); }

Vector3 CrossProduct(Vector3 a, Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The point is a row vector: each component scales one row. With right (0, 1, 0) and position (10,
// 0, 0), the point (1, 0, 0) lands on (10, 1, 0).
Vector3 TransformPoint(const GameMatrix& m, Vector3 v) {
  return {v.x * m.right.x + v.y * m.up.x + v.z * m.at.x + m.position.x,
          v.x * m.right.y + v.y * m.up.y + v.z * m.at.y + m.position.y,
          v.x * m.right.z + v.y * m.up.z + v.z * m.at.z + m.position.z};
}

// The diagonal uses all four squares instead of assuming that they sum to 1, so every element
// scales with the squared length: a quaternion of length 2 gives rows of length 4. For w = z =
// 0.7071 the first row is about (0, -1, 0) and the second (1, 0, 0).
Rotation RotationFromQuaternion(float w, float x, float y, float z) {
  const float ww = w * w, xx = x * x, yy = y * y, zz = z * z;
  return {{{ww + xx - yy - zz, 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), ww - xx + yy - zz, 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), ww - xx - yy + zz}}};
}

void MatrixFromQuaternion(Quaternion q, GameMatrix& matrix) {
  const Rotation r = RotationFromQuaternion(q.w, q.x, q.y, q.z);
  matrix.right = {r.m[0][0], r.m[0][1], r.m[0][2]};
  matrix.up = {r.m[1][0], r.m[1][1], r.m[1][2]};
  matrix.at = {r.m[2][0], r.m[2][1], r.m[2][2]};
}

// Expects a rotation with rows of unit length. Each sum is four times one squared component, which
// gives magnitudes only; the signs come from differences of mirrored elements, such as m[2][1] -
// m[1][2] = 4wx. The result has w >= 0, so a quaternion with negative w comes back with all signs
// flipped, which is the same rotation.
Quaternion QuaternionFromRotation(const Rotation& rotation) {
  const auto& m = rotation.m;
  const float w = HalfRootOfAtLeastZero(1 + m[0][0] + m[1][1] + m[2][2]);
  const float x = HalfRootOfAtLeastZero(1 + m[0][0] - m[1][1] - m[2][2]);
  const float y = HalfRootOfAtLeastZero(1 - m[0][0] + m[1][1] - m[2][2]);
  const float z = HalfRootOfAtLeastZero(1 - m[0][0] - m[1][1] + m[2][2]);
  return {w, std::copysign(x, m[2][1] - m[1][2]), std::copysign(y, m[0][2] - m[2][0]),
          std::copysign(z, m[1][0] - m[0][1])};
}

Quaternion QuaternionFromMatrix(const GameMatrix& matrix) {
  const Vector3 rows[] = {matrix.right, matrix.up, matrix.at};
  Rotation rotation;
  for (int row = 0; row < 3; ++row) {
    rotation.m[row][0] = rows[row].x;
    rotation.m[row][1] = rows[row].y;
    rotation.m[row][2] = rows[row].z;
  }
  return QuaternionFromRotation(rotation);
}

Quaternion QuaternionFromEuler(Vector3 angles) {
  const float cx = std::cos(angles.x / 2), sx = std::sin(angles.x / 2);
  const float cy = std::cos(angles.y / 2), sy = std::sin(angles.y / 2);
  const float cz = std::cos(angles.z / 2), sz = std::sin(angles.z / 2);
  return {cx * cy * cz + sx * sy * sz, sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz,
          cx * cy * sz - sx * sy * cz};
}

// Expects unit length: asin yields NaN once its argument leaves -1..1, while the atan2 terms do
// not depend on scale. Angles (0, 0, 1) put through QuaternionFromEuler come back as (1, 0, 0).
Vector3 EulerFromQuaternion(Quaternion q) {
  const float ww = q.w * q.w, xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  return {std::atan2(2 * (q.x * q.y + q.w * q.z), ww + xx - yy - zz),
          std::asin(2 * (q.w * q.y - q.x * q.z)),
          std::atan2(2 * (q.y * q.z + q.w * q.x), ww - xx - yy + zz)};
}

// Used with TransformPoint, this turns a point about y by beta, then about x by alpha, then about
// z by gamma. The up row does not depend on beta.
void MatrixFromEuler(float alpha, float beta, float gamma, GameMatrix& matrix) {
  const float ca = std::cos(alpha), sa = std::sin(alpha);
  const float cb = std::cos(beta), sb = std::sin(beta);
  const float cg = std::cos(gamma), sg = std::sin(gamma);
  matrix.right = {cg * cb - sg * sa * sb, sg * cb + cg * sa * sb, -sb * ca};
  matrix.up = {-sg * ca, cg * ca, sa};
  matrix.at = {cg * sb + sg * sa * cb, sg * sb - cg * sa * cb, cb * ca};
}

// For rows from MatrixFromEuler this recovers gamma in degrees while cos(alpha) is positive.
float FacingAngleFromUpRow(Vector3 up) {
  // Taken in double precision and rounded once, so that the angle is the same on every platform.
  const auto radians = static_cast<float>(std::atan2(double{-up.x}, double{up.y}));
  float degrees = radians * 180 / kPi;
  // atan2 gives -180 to 180 degrees, so the negative half moves up a turn: up (1, 0, 0) gives -90,
  // then 270.
  if (degrees < 0) {
    degrees += kFullTurnDegrees;
  } else if (degrees >= kFullTurnDegrees) {
    degrees -= kFullTurnDegrees;
  }
  return degrees;
}
