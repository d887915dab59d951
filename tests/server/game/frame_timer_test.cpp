#include "server/frame_timer.h"

#include <gtest/gtest.h>

#include "support/base/manual_clock.h"

namespace {

TEST(FrameTimerTest, TimesFramesInWholeMicroseconds) {
  ManualClock clock(5'000'000'000);
  FrameTimer timer;
  EXPECT_EQ(timer.Next().elapsedUs, 0);
  clock.AdvanceUs(5'700);
  const FrameTimer::Frame frame = timer.Next();
  EXPECT_EQ(frame.elapsedUs, 5'700);
  EXPECT_FLOAT_EQ(frame.seconds, 0.0057f);
}

}  // namespace
