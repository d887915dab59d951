#include "base/format.h"

#include <gtest/gtest.h>

namespace {

// Around the length that is formatted in one pass.
TEST(Format, FormatsTextsOfAnyLength) {
  for (const size_t length : {0, 509, 510, 511, 5000}) {
    const std::string text(length, 'x');
    EXPECT_EQ(FormatText("%s%d", text.c_str(), 42), text + "42");
  }
}

}  // namespace
