#include "natives/math_natives.h"

#include <cmath>

#include "natives/binding.h"

namespace {

// Scripts compare these results with values computed with the single-precision constants, so the
// degrees come from the float nearest to pi, with the product taken in double precision.
constexpr double kDegreesPerHalfTurn = 180.0f;
constexpr double kPi = 3.1415927f;

float ToDegrees(double radians) { return static_cast<float>(radians * kDegreesPerHalfTurn / kPi); }

float VectorSize(Vector3 vector) {
  const double x = vector.x;
  const double y = vector.y;
  const double z = vector.z;
  return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

// Outside [-1, 1] these give the library's NaN.
float ArcSine(float value) { return ToDegrees(std::asin(double{value})); }
float ArcCosine(float value) { return ToDegrees(std::acos(double{value})); }
float ArcTangent(float value) { return ToDegrees(std::atan(double{value})); }
// The angle of the point (x, y), from -180 to 180.
float ArcTangent2(float y, float x) { return ToDegrees(std::atan2(double{y}, double{x})); }

constexpr ScriptNativeEntry kMathNatives[] = {
    Native<VectorSize>("VectorSize"), Native<ArcSine>("asin"),    Native<ArcCosine>("acos"),
    Native<ArcTangent2>("atan2"),     Native<ArcTangent>("atan"),
};

}  // namespace

std::span<const ScriptNativeEntry> MathNatives() { return kMathNatives; }
