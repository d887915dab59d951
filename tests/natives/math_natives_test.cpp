// Vector length and inverse trigonometry in degrees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "natives/game_natives.h"
#include "support/script/loaded_script.h"

namespace {

// The result cell holds the bits of a float, so it is read back with `Float()` and not as an
// integer.
float CallFloat(std::string_view native, std::vector<float> arguments) {
  ScriptValues values(arguments.begin(), arguments.end());
  return CallNativeWith(RegisterGameNatives, native, values).Float();
}

TEST(MathNatives, GiveLengthsAndAnglesInDegrees) {
  struct Case {
    const char* native;
    std::vector<float> arguments;
    float expected;
  };
  // `atan2` takes y before x: {0, -1} points along negative x and gives 180, and {-1, 0} points
  // down and gives -90.
  const Case cases[] = {
      {"VectorSize", {3, 4, 0}, 5},
      {"VectorSize", {-2, 0, 0}, 2},
      {"VectorSize", {0, 0, 0}, 0},
      {"atan2", {0, -1}, 180},
      {"atan2", {1, 1}, 45},
      {"atan2", {-1, 0}, -90},
      {"asin", {1}, 90},
      {"asin", {-0.5f}, -30.0000019f},
      {"acos", {0}, 90},
      {"acos", {1}, 0},
      {"atan", {1}, 45},
      {"atan", {-1}, -45},
  };
  for (const Case& test : cases) {
    EXPECT_FLOAT_EQ(CallFloat(test.native, test.arguments), test.expected)
        << test.native << " " << test.arguments[0];
  }
  // The divisor is the float nearest to pi, not pi.
  EXPECT_EQ(CallFloat("atan", {1e30f}), static_cast<float>(M_PI / 2 * 180.0 / 3.1415927f));
  // Outside -1 to 1 there is no angle. NaN is unequal even to itself, so it needs `isnan`.
  EXPECT_TRUE(std::isnan(CallFloat("acos", {2})));
  EXPECT_TRUE(std::isnan(CallFloat("asin", {-1.5f})));
  // The true length, about 4.24e38, is above the largest float, about 3.4e38, so the result is
  // infinite.
  EXPECT_TRUE(std::isinf(CallFloat("VectorSize", {3e38f, 3e38f, 0})));
}

}  // namespace
