// Points and rotations of the world, laid out as they travel on the wire.
#pragma once

struct Vector3 {
  float x = 0;
  float y = 0;
  float z = 0;

  friend bool operator==(Vector3, Vector3) = default;
};
static_assert(sizeof(Vector3) == 12);

struct Quaternion {
  float w = 0;
  float x = 0;
  float y = 0;
  float z = 0;

  friend bool operator==(Quaternion, Quaternion) = default;
};
static_assert(sizeof(Quaternion) == 16);
