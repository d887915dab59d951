/*
 * Calls each float native with a table of arguments and compares the outcome with the cell it must
 * return or the error that must abort the script. Floats travel in cells as their bit patterns, so
 * most comparisons are exact to the bit; only the angle functions are allowed a tolerance.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/script/loaded_script.h"
#include "vm/lib/libraries.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Serves two ends: the result of rounding what no cell can hold, and, as its top bit alone is set,
// a mask for the sign of a float.
constexpr cell kLowestCell = std::numeric_limits<cell>::min();

int AttachFloat(ScriptMachine* machine) { return vm_FloatAttach(machine); }

struct Case {
  const char* native;
  ScriptValues arguments;
  RunOutcome outcome;
};

// Comparing bits instead of floats tells -0.0 from 0.0 and lets a NaN equal itself.
RunOutcome Gives(float value) { return Returned(FloatToCell(value)); }

void ExpectAll(std::initializer_list<Case> cases) {
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.native << " of " << test.arguments.size());
    EXPECT_EQ(CallNativeWith(AttachFloat, test.native, test.arguments), test.outcome);
  }
}

TEST(FloatNatives, Calculate) {
  // Division by zero gives infinity, while a root or logarithm outside its domain aborts the
  // script. floatfract measures from the next lower whole number: -2.25 - (-3) = 0.75. For a NaN,
  // floatabs turns the sign bit over.
  ExpectAll({
      {"float", {-7}, Gives(-7.0f)},
      {"floatmul", {1.5f, -4.0f}, Gives(-6.0f)},
      {"floatdiv", {1.0f, 4.0f}, Gives(0.25f)},
      {"floatdiv", {1.0f, 0.0f}, Gives(kInfinity)},
      {"floatadd", {0.1f, 0.2f}, Gives(0.1f + 0.2f)},
      {"floatsub", {1.0f, 3.0f}, Gives(-2.0f)},
      {"floatfract", {2.75f}, Gives(0.75f)},
      {"floatfract", {-2.25f}, Gives(0.75f)},
      {"floatsqroot", {4.0f}, Gives(2.0f)},
      {"floatsqroot", {-1.0f}, Aborted(VM_RESULT_DOMAIN_ERROR)},
      {"floatpower", {2.0f, 10.0f}, Gives(1024.0f)},
      {"floatlog", {8.0f, 2.0f}, Gives(3.0f)},
      {"floatlog", {100.0f, 10.0f}, Gives(2.0f)},
      {"floatlog", {0.0f, 10.0f}, Aborted(VM_RESULT_DOMAIN_ERROR)},
      {"floatlog", {8.0f, -2.0f}, Aborted(VM_RESULT_DOMAIN_ERROR)},
      {"floatabs", {-3.5f}, Gives(3.5f)},
      {"floatabs", {2.0f}, Gives(2.0f)},
      // Scripts keep the sign of a zero.
      {"floatabs", {-0.0f}, Returned(FloatToCell(-0.0f))},
      {"floatabs", {kNaN}, Returned(FloatToCell(kNaN) ^ kLowestCell)},
  });
}

TEST(FloatNatives, RoundByEachMethod) {
  // Method 0 rounds to the nearest, 1 down, 2 up and 3 towards zero; an unknown one such as 9 acts
  // as 0. 3.0e9 exceeds the largest cell, 2147483647, and like a NaN gives the lowest cell. That
  // same number is also the true result for -2147483648.0, so a script cannot tell the two apart
  // by it.
  ExpectAll({
      {"floatround", {2.5f, 0}, Returned(3)},
      // Halves go up, which scripts rely on.
      {"floatround", {-2.5f, 0}, Returned(-2)},
      {"floatround", {-2.7f, 1}, Returned(-3)},
      {"floatround", {-2.2f, 2}, Returned(-2)},
      {"floatround", {2.2f, 2}, Returned(3)},
      {"floatround", {-2.7f, 3}, Returned(-2)},
      {"floatround", {2.7f, 3}, Returned(2)},
      {"floatround", {2.5f, 9}, Returned(3)},
      {"floatround", {3.0e9f, 1}, Returned(kLowestCell)},
      {"floatround", {kNaN, 0}, Returned(kLowestCell)},
      {"floatround", {-2147483648.0f, 1}, Returned(kLowestCell)},
  });
}

TEST(FloatNatives, CompareWithNaNAsTheLesserOnEitherSide) {
  // With a NaN both orders give -1, so swapping the arguments does not always swap the sign.
  ExpectAll({
      {"floatcmp", {1.0f, 1.0f}, Returned(0)},
      {"floatcmp", {2.0f, 1.0f}, Returned(1)},
      {"floatcmp", {1.0f, 2.0f}, Returned(-1)},
      {"floatcmp", {kNaN, 1.0f}, Returned(-1)},
      {"floatcmp", {1.0f, kNaN}, Returned(-1)},
  });
}

TEST(FloatNatives, TakeAnglesInRadiansDegreesAndGrades) {
  struct Angle {
    const char* native;
    float value;
    cell unit;
    float expected;
  };
  // Unit 7 is read as radians, like 0. A right angle is 100 grades, so 50 of them have the tangent
  // of 45 degrees, 1.
  for (const Angle& angle :
       {Angle{"floatsin", 1.5707964f, 0, 1}, Angle{"floatsin", 1.5707964f, 7, 1},
        Angle{"floatsin", 90, 1, 1}, Angle{"floatsin", 100, 2, 1}, Angle{"floatcos", 180, 1, -1},
        Angle{"floatcos", 0, 0, 1}, Angle{"floattan", 50, 2, 1}, Angle{"floattan", 45, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << angle.native << ' ' << angle.value << ' ' << angle.unit);
    EXPECT_NEAR(CallNative(AttachFloat, angle.native, angle.value, angle.unit).Float(),
                angle.expected, 1e-6);
  }
}

TEST(FloatNatives, ReadNumbersFromTexts) {
  // Reading skips leading spaces and stops at the first character that cannot belong to the
  // number, so "-1.5e2xyz" gives -150. The longest text accepted has 59 characters: 56 spaces and
  // "1.5" are read, one space more gives 0.
  ExpectAll({
      {"floatstr", {"  -1.5e2xyz"}, Gives(-150.0f)},
      {"floatstr", {PackedText("3.25")}, Gives(3.25f)},
      {"floatstr", {"inf"}, Gives(kInfinity)},
      {"floatstr", {"junk"}, Gives(0.0f)},
      {"floatstr", {""}, Gives(0.0f)},
      {"floatstr", {std::string(56, ' ') + "1.5"}, Gives(1.5f)},
      {"floatstr", {std::string(57, ' ') + "1.5"}, Gives(0.0f)},
      {"floatstr", {"1", "2"}, Aborted(VM_RESULT_PARAMETER_ERROR)},
  });
}

}  // namespace
