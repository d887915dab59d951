// Paces one link. An allowance of bits refills at the current bandwidth, and each datagram spends
// some. The bandwidth doubles while the link uses all of it without loss; once loss has shown, it
// searches between the last good bandwidth and the last lossy one.
//
// Loss is measured in windows: a window opens a round trip after the last change, and counts the
// resends and acknowledgements of the records that carry its marker. A resend is taken back when
// its acknowledgement comes too soon after it to answer it.
#pragma once

#include <cstdint>

class FlowControl {
 public:
  FlowControl(int64_t timeUs, uint32_t pingMs);

  // False when no time has passed since the previous call.
  bool Refill(int64_t timeUs);
  bool AllowsDatagram(int mtu) const { return availableBits_ > Threshold(mtu); }
  void Spend(int datagramBits) { availableBits_ -= datagramBits + kDatagramOverheadBits; }
  // `datagrams` that were spent, of `bits` together, never left: the system refused them. The
  // current window then counts no loss (see `isRefusedInWindow_`).
  void TakeBack(uint32_t datagrams, uint64_t bits);
  // Ends a round of sending, and adjusts the bandwidth when a window has run its time.
  void Update(int mtu, int64_t timeUs);

  // Until then, rounds in which nothing is sent may be left out without effect.
  int64_t SteadyUntilUs() const { return isLimited_ ? 0 : evaluationTimeUs_; }

  uint32_t WindowMarker() const { return windowMarker_; }
  // True when the resend counts as a loss in the window.
  bool CountResend(uint32_t recordMarker, int64_t timeUs);
  // `count` records with the current marker were acknowledged. `needlessResends` of their resends
  // were counted as losses, though the first sending had come through: they are taken back.
  void CountAcknowledged(uint32_t count, uint32_t needlessResends, int64_t timeUs);

  double BitsPerSecond() const { return currentBandwidth_; }
  uint32_t PingEstimateMs() const { return pingEstimateMs_; }
  void SetPingEstimate(uint32_t pingMs) { pingEstimateMs_ = pingMs; }

  static constexpr uint32_t kInitialPingMs = 1000;

 private:
  static constexpr int kDatagramOverheadBits = 224;  // The IP and UDP headers.
  static constexpr double kInitialBandwidth = 28800;

  double Threshold(int mtu) const;
  void PlaceWindow(int64_t earliestUs);
  void OpenWindow(int64_t earliestUs);
  void EvaluateLimited(double loss);
  void EvaluateUnlimited(double loss);
  void LowerGoodBandwidth(double factor);

  int64_t lastUpdateUs_;
  double availableBits_ = 0;
  bool isLimited_ = false;              // The last round used the allowance up.
  bool hasOpenedOnRunningOut_ = false;  // Running out has opened the current window already.
  bool wasLimitedInWindow_ = false;     // A round since the window's start used it up.
  // The system refused some of the link's datagrams since the window was placed. Their records'
  // resends then tell of a way out that the link shares with others and that the sending side
  // itself found full, not of the link's own path: were they counted, the links whose datagrams
  // happened to be refused would back off while the others grew, and the first to back off would
  // find ever more of its few datagrams among the refused. A link that the system never refuses,
  // as one on its own, is judged as before.
  bool isRefusedInWindow_ = false;

  // In bits per second.
  double currentBandwidth_ = kInitialBandwidth;
  double goodBandwidth_ = kInitialBandwidth;
  double lossyBandwidth_ = 0;  // 0 while none is known.

  uint32_t pingEstimateMs_ = kInitialPingMs;
  int64_t windowStartUs_ = 0;
  int64_t evaluationTimeUs_ = 0;
  uint32_t windowMarker_ = 0;
  uint32_t windowLosses_ = 0;
  uint32_t windowAcks_ = 0;
  uint32_t losslessWindows_ = 0;
};
