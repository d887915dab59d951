// The load benchmark's one time line, in microseconds from the start of the program, so that a
// time fits the 32-bit word of a report for over an hour. Any thread may read it.
#pragma once

#include <chrono>
#include <cstdint>

class BenchClock {
 public:
  BenchClock() : start_(std::chrono::steady_clock::now()) {}

  // Never 0, which a report's animation word would not carry.
  int64_t NowUs() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() + 1;
  }

 private:
  const std::chrono::steady_clock::time_point start_;
};
