#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "vm/lib/libraries.h"
#include "vm/lib/library_native.h"

namespace {

enum class RoundingMethod : cell { Nearest, Down, Up, TowardZero };
enum class AngleUnit : cell { Radians, Degrees, Grades };

constexpr size_t kLongestNumberText = 59;
constexpr cell kLowestCell = std::numeric_limits<cell>::min();
constexpr cell kSignBit = kLowestCell;

float n_float(cell value) { return static_cast<float>(value); }

double n_floatstr(ScriptString text) {
  return text.Length() <= kLongestNumberText ? std::strtod(text.Text().c_str(), nullptr) : 0;
}

// For these four, and for the square root, single precision gives the same bits as rounding the
// double-precision result would.
float n_floatmul(float a, float b) { return a * b; }
float n_floatdiv(float dividend, float divisor) { return dividend / divisor; }
float n_floatadd(float a, float b) { return a + b; }
float n_floatsub(float a, float b) { return a - b; }

float n_floatsqroot(const LibraryCall& call, float value) {
  if (value < 0) return call.Raise(VM_RESULT_DOMAIN_ERROR);
  return std::sqrt(value);
}

double n_floatfract(float value) { return value - std::floor(double{value}); }

double Round(double value, RoundingMethod method) {
  switch (method) {
    case RoundingMethod::Down:
      return std::floor(value);
    case RoundingMethod::Up:
      return std::ceil(value);
    case RoundingMethod::TowardZero:
      return std::trunc(value);
    default:
      // Scripts rely on halves going up, so that -2.5 becomes -2.
      return std::floor(value + 0.5);
  }
}

cell n_floatround(float value, cell method) {
  const double rounded = Round(value, RoundingMethod{method});
  const bool fits = rounded >= kLowestCell && rounded <= std::numeric_limits<cell>::max();
  return fits ? static_cast<cell>(rounded) : kLowestCell;
}

// Scripts rely on NaN being less, on either side.
cell n_floatcmp(float a, float b) {
  if (a == b) return 0;
  return a > b ? 1 : -1;
}

double n_floatpower(float base, float exponent) { return std::pow(double{base}, double{exponent}); }

double n_floatlog(const LibraryCall& call, float value, float base) {
  if (value <= 0 || base <= 0) return call.Raise(VM_RESULT_DOMAIN_ERROR);
  if (base == 10) return std::log10(double{value});
  return std::log(double{value}) / std::log(double{base});
}

double Radians(float angle, cell unit) {
  switch (AngleUnit{unit}) {
    case AngleUnit::Degrees:
      return static_cast<float>(angle * std::numbers::pi / 180);
    case AngleUnit::Grades:
      return static_cast<float>(angle * std::numbers::pi / 200);
    default:
      return angle;
  }
}

double n_floatsin(float angle, cell unit) { return std::sin(Radians(angle, unit)); }
double n_floatcos(float angle, cell unit) { return std::cos(Radians(angle, unit)); }
double n_floattan(float angle, cell unit) { return std::tan(Radians(angle, unit)); }

// Unlike `std::abs` this keeps -0.0 and flips the sign of a NaN.
cell n_floatabs(cell bits) { return CellToFloat(bits) >= 0 ? bits : bits ^ kSignBit; }

constexpr ScriptNativeEntry kNatives[] = {
    LibraryNative<n_float>("float"),
    LibraryNative<n_floatstr, 1>("floatstr"),
    LibraryNative<n_floatmul>("floatmul"),
    LibraryNative<n_floatdiv>("floatdiv"),
    LibraryNative<n_floatadd>("floatadd"),
    LibraryNative<n_floatsub>("floatsub"),
    LibraryNative<n_floatfract>("floatfract"),
    LibraryNative<n_floatround>("floatround"),
    LibraryNative<n_floatcmp>("floatcmp"),
    LibraryNative<n_floatsqroot>("floatsqroot"),
    LibraryNative<n_floatpower>("floatpower"),
    LibraryNative<n_floatlog>("floatlog"),
    LibraryNative<n_floatsin>("floatsin"),
    LibraryNative<n_floatcos>("floatcos"),
    LibraryNative<n_floattan>("floattan"),
    LibraryNative<n_floatabs>("floatabs"),
    {},
};

}  // namespace

int vm_FloatAttach(ScriptMachine* machine) { return vm_Register(machine, kNatives, -1); }

int vm_FloatDetach(ScriptMachine*) { return VM_RESULT_NONE; }
