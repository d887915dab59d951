// Stops the guessing of the remote console's password, in the game and on the query port alike:
// after a few wrong passwords from one address, its attempts are refused unheard for a time that
// doubles with each stop, up to an hour. An address that gives no wrong password for a day starts
// afresh, and one that gives the right one at once. Main thread only.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "base/containers/keyed_slots.h"

class LoginGuard {
 public:
  static constexpr uint32_t kTriesBeforeStop = 3;
  static constexpr int32_t kFirstStopMs = 60'000;
  static constexpr int32_t kLongestStopMs = 3'600'000;
  static constexpr int32_t kForgetAfterMs = 24 * 3'600'000;

  // The milliseconds for which `binaryAddress` is still stopped at `nowMs`; 0 when it may try.
  int32_t StoppedForMs(uint32_t binaryAddress, NetTime nowMs);
  // Counts a wrong password: the length of the stop that it starts, or 0.
  int32_t CountFailure(uint32_t binaryAddress, NetTime nowMs);
  // The right password: the address's wrong ones are forgotten.
  void CountSuccess(uint32_t binaryAddress);

 private:
  struct Record {
    uint32_t failures = 0;  // Since the last stop.
    uint32_t stops = 0;
    NetTime lastFailureMs = 0;
    NetTime stopStartMs = 0;
    int32_t stopMs = 0;

    // Forgets what lies a day back.
    void Age(NetTime nowMs);
    int32_t StoppedForMs(NetTime nowMs) const;
  };

  // 4096 addresses. The one that gives way is the one with the fewest stops and wrong passwords,
  // so that a flood of single guesses from forged addresses cannot push out a guesser's stops.
  KeyedSlots<Record, 1024> records_;
};
