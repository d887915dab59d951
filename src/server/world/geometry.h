// The vector and rotation arithmetic that synchronisation, vehicles, objects and the natives share,
// and the bounds that a reported position or velocity must keep. Plain functions of their
// arguments: any thread may call them.
#pragma once

#include "protocol/geometry_types.h"

// A placement in the world. The first three rows are the rows of the rotation matrix.
struct GameMatrix {
  Vector3 right;
  Vector3 up;
  Vector3 at;
  Vector3 position;

  friend bool operator==(const GameMatrix&, const GameMatrix&) = default;
};
static_assert(sizeof(GameMatrix) == 48);

// The nine elements of a rotation matrix, row by row: m[row][column].
struct Rotation {
  float m[3][3] = {};
};

// The bounds are strict and every comparison fails for NaN, so a report holding one is refused.
bool IsPlausiblePosition(Vector3 position);
bool IsPlausibleVelocity(Vector3 velocity);
// Each component within -1..1, bounds included.
bool IsUnitRange(Vector3 vector);

// Component by component in this order wherever places are compared, so that two paths that
// decide on the same pair never disagree at a boundary.
inline float SquaredDistance(Vector3 from, Vector3 to) {
  const float dx = from.x - to.x;
  const float dy = from.y - to.y;
  const float dz = from.z - to.z;
  return dx * dx + dy * dy + dz * dz;
}

float VectorLength(Vector3 vector);
float VectorLengthSquared(Vector3 vector);
Vector3 CrossProduct(Vector3 a, Vector3 b);
// `point` in the frame of `matrix`: along its rotation rows, then moved by its position.
Vector3 TransformPoint(const GameMatrix& matrix, Vector3 point);

// Clients send quaternions of any length, and the rows keep it: the result is not normalised.
Rotation RotationFromQuaternion(float w, float x, float y, float z);
// Sets the rotation rows; the position row stays as it is.
void MatrixFromQuaternion(Quaternion rotation, GameMatrix& matrix);

Quaternion QuaternionFromRotation(const Rotation& rotation);
Quaternion QuaternionFromMatrix(const GameMatrix& matrix);

// Angles in radians. The two are not each other's inverse: x and z trade places on the way back.
// Kept so, since callers that have learned the order depend on it.
Quaternion QuaternionFromEuler(Vector3 angles);
Vector3 EulerFromQuaternion(Quaternion rotation);

// Sets the rotation rows from angles in radians; the position row stays as it is.
void MatrixFromEuler(float alpha, float beta, float gamma, GameMatrix& matrix);

// The heading in degrees, in [0, 360), of a rotation whose up row is `up`: zero faces +y and the
// angle grows toward -x.
float FacingAngleFromUpRow(Vector3 up);
