/*
 * Keeps one record per address and derives from it how long the address is refused. The third
 * wrong password since the last stop starts a new one, and the right password clears the record.
 * Both the query and the count age the record first, so neither acts on what has lapsed.
 */
#include "server/console/login_guard.h"

#include <algorithm>

namespace {

// Whether `nowMs` lies less than `lengthMs` after the past time `startMs`.
bool IsWithin(NetTime startMs, int32_t lengthMs, NetTime nowMs) {
  return lengthMs > 0 && MsSince(startMs, nowMs) < static_cast<NetTime>(lengthMs);
}

}  // namespace

void LoginGuard::Record::Age(NetTime nowMs) {
  if ((failures > 0 || stops > 0) && !IsWithin(lastFailureMs, kForgetAfterMs, nowMs)) *this = {};
}

int32_t LoginGuard::Record::StoppedForMs(NetTime nowMs) const {
  if (!IsWithin(stopStartMs, stopMs, nowMs)) return 0;
  return stopMs - static_cast<int32_t>(MsSince(stopStartMs, nowMs));
}

int32_t LoginGuard::StoppedForMs(uint32_t binaryAddress, NetTime nowMs) {
  Record* record = records_.Find(binaryAddress);
  if (!record) return 0;
  record->Age(nowMs);
  return record->StoppedForMs(nowMs);
}

int32_t LoginGuard::CountFailure(uint32_t binaryAddress, NetTime nowMs) {
  Record& record = records_.Claim(
      binaryAddress, [](const Record& held) { return uint64_t{held.stops} << 32 | held.failures; },
      [](Record&) {});
  record.Age(nowMs);
  record.lastFailureMs = nowMs;
  if (++record.failures < kTriesBeforeStop) return 0;
  // Stops last 1, 2, 4, 8, 16 and 32 minutes, then an hour, since the seventh would come to 64.
  // The bound on the shift keeps the product within 64 bits however many stops there were.
  const int64_t stopMs = int64_t{kFirstStopMs} << std::min(record.stops, 16u);
  record.failures = 0;
  ++record.stops;
  record.stopStartMs = nowMs;
  record.stopMs = static_cast<int32_t>(std::min<int64_t>(stopMs, kLongestStopMs));
  return record.stopMs;
}

void LoginGuard::CountSuccess(uint32_t binaryAddress) {
  if (Record* record = records_.Find(binaryAddress)) *record = {};
}
