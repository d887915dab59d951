#include "net/delivery/flow_control.h"

#include <algorithm>

namespace {

constexpr double kMinGoodBandwidth = 14400;
constexpr double kMinSearchStep = 3600;

// The first two are floats, just below their decimal values: one loss in fifty is notable.
constexpr float kNotableLoss = 0.02f;
constexpr float kClearLoss = 0.04f;
constexpr double kHeavyLoss = 0.2;

constexpr uint32_t kLosslessWindowsToForget = 10;
constexpr int64_t kWindowUs = 250'000;
constexpr int64_t kPauseBetweenWindowsUs = 500'000;

double Halfway(double from, double to) { return from + (to - from) * 0.5; }

}  // namespace

FlowControl::FlowControl(int64_t timeUs, uint32_t pingMs)
    : lastUpdateUs_(timeUs), pingEstimateMs_(pingMs) {
  PlaceWindow(timeUs + kPauseBetweenWindowsUs);
}

bool FlowControl::Refill(int64_t timeUs) {
  const int64_t elapsedUs = timeUs - lastUpdateUs_;
  lastUpdateUs_ = timeUs;
  if (elapsedUs <= 0) return false;

  const double earnedBits = static_cast<double>(elapsedUs) / 1e6 * currentBandwidth_;
  availableBits_ =
      std::min<double>(static_cast<float>(availableBits_ + earnedBits), currentBandwidth_);
  return true;
}

void FlowControl::TakeBack(uint32_t datagrams, uint64_t bits) {
  // No more than a refill could have brought.
  availableBits_ = std::min(
      availableBits_ + static_cast<double>(bits) + double{kDatagramOverheadBits} * datagrams,
      currentBandwidth_);
  isRefusedInWindow_ = true;
}

void FlowControl::Update(int mtu, int64_t timeUs) {
  const bool wasLimited = isLimited_;
  isLimited_ = availableBits_ < Threshold(mtu);
  // Running out opens a window of its own, but once a window only: a link just above its
  // bandwidth runs out in every other round, and would otherwise never reach an evaluation.
  if (isLimited_ && !wasLimited && !hasOpenedOnRunningOut_) {
    OpenWindow(timeUs);
    hasOpenedOnRunningOut_ = true;
  }
  wasLimitedInWindow_ |= isLimited_ && timeUs >= windowStartUs_;
  if (timeUs < evaluationTimeUs_) return;

  const double samples = static_cast<double>(windowLosses_) + windowAcks_;
  const double loss = samples > 0 && !isRefusedInWindow_ ? windowLosses_ / samples : 0;
  // A link that ran out in some rounds of the window is as short of bandwidth as one that ran out
  // in all of them.
  if (wasLimitedInWindow_) {
    EvaluateLimited(loss);
  } else {
    EvaluateUnlimited(loss);
  }
  OpenWindow(timeUs + kPauseBetweenWindowsUs);
}

bool FlowControl::CountResend(uint32_t recordMarker, int64_t timeUs) {
  const bool isLoss = timeUs >= windowStartUs_ && recordMarker == windowMarker_;
  windowLosses_ += isLoss;
  return isLoss;
}

void FlowControl::CountAcknowledged(uint32_t count, uint32_t needlessResends, int64_t timeUs) {
  windowLosses_ -= std::min(windowLosses_, needlessResends);
  if (timeUs >= windowStartUs_) windowAcks_ += count;
}

double FlowControl::Threshold(int mtu) const {
  return std::min<double>(8 * mtu + kDatagramOverheadBits, currentBandwidth_);
}

void FlowControl::PlaceWindow(int64_t earliestUs) {
  windowLosses_ = windowAcks_ = 0;
  hasOpenedOnRunningOut_ = wasLimitedInWindow_ = isRefusedInWindow_ = false;
  windowStartUs_ = earliestUs + int64_t{2000} * pingEstimateMs_;
  evaluationTimeUs_ = windowStartUs_ + kWindowUs;
}

void FlowControl::OpenWindow(int64_t earliestUs) {
  PlaceWindow(earliestUs);
  // Modules are shown the marker, and never all ones.
  windowMarker_ = (windowMarker_ + 1) % UINT32_MAX;
}

void FlowControl::EvaluateLimited(double loss) {
  (loss > kNotableLoss ? lossyBandwidth_ : goodBandwidth_) = currentBandwidth_;

  if (loss != 0) {
    losslessWindows_ = 0;
  } else if (++losslessWindows_ == kLosslessWindowsToForget) {
    losslessWindows_ = 0;
    lossyBandwidth_ = 0;
  }
  if (lossyBandwidth_ == 0) {
    currentBandwidth_ *= 2;
    return;
  }

  if (loss > kHeavyLoss) LowerGoodBandwidth(0.5);
  if ((lossyBandwidth_ - goodBandwidth_) * 0.5 < kMinSearchStep) {
    // The search has closed in, so one of its bounds has to give.
    if (loss == 0) {
      lossyBandwidth_ *= 1.5;
    } else if (loss < kNotableLoss) {
      lossyBandwidth_ *= 1.05;
    } else if (loss < kClearLoss) {
      LowerGoodBandwidth(0.9);
    }
  }
  currentBandwidth_ = Halfway(goodBandwidth_, lossyBandwidth_);
}

void FlowControl::EvaluateUnlimited(double loss) {
  if (loss <= kNotableLoss) return;
  lossyBandwidth_ = currentBandwidth_;
  LowerGoodBandwidth(loss > kHeavyLoss ? 0.5 : 0.9);
  losslessWindows_ = 0;
  currentBandwidth_ = Halfway(goodBandwidth_, currentBandwidth_);
}

void FlowControl::LowerGoodBandwidth(double factor) {
  goodBandwidth_ = std::max(goodBandwidth_ * factor, kMinGoodBandwidth);
}
