/*
 * Turns successive clock readings into tick lengths; a negative last reading means none was taken
 * yet.
 */
#include "server/frame_timer.h"

#include "base/clock.h"

FrameTimer::Frame FrameTimer::Next() {
  const int64_t nowUs = GetClockUs();
  Frame frame;
  if (lastUs_ >= 0) {
    frame.elapsedUs = nowUs - lastUs_;
    frame.seconds = static_cast<float>(static_cast<double>(frame.elapsedUs) / 1e6);
  }
  lastUs_ = nowUs;
  return frame;
}
