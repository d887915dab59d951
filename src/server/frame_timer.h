// How long each tick of the game took: the time between two calls, from the monotonic clock, so
// that a step of the wall clock cannot give a negative or a huge tick. Main thread only.
#pragma once

#include <cstdint>

class FrameTimer {
 public:
  struct Frame {
    int64_t elapsedUs = 0;
    float seconds = 0;
  };

  // The first call gives 0.
  Frame Next();

 private:
  int64_t lastUs_ = -1;
};
