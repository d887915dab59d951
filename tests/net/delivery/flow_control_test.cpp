#include "net/delivery/flow_control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>

namespace {

constexpr int kMtu = 576;
constexpr int64_t kMs = 1000;

// One measurement: the window in which `losses` resends and `acks` acknowledgements are counted,
// and the bandwidth at its evaluation.
struct Window {
  bool limited;
  uint32_t losses;
  uint32_t acks;
  double bandwidth;
};

// Each window is evaluated a round trip and 750 ms after the last, or, once the link has just run
// out of allowance, a round trip and 250 ms after that.
void Measure(std::initializer_list<Window> windows) {
  FlowControl flow(0, 1000);
  int64_t timeUs = 10 * kMs;
  flow.Refill(timeUs);
  flow.Update(kMtu, timeUs);
  int64_t evaluationUs = 2750 * kMs;
  bool wasLimited = false;
  for (const Window& window : windows) {
    if (window.limited && !wasLimited) {
      // Running out opens a window of its own.
      timeUs += 10 * kMs;
      flow.Refill(timeUs);
      flow.Spend(1'000'000);
      flow.Update(kMtu, timeUs);
      evaluationUs = timeUs + 2250 * kMs;
    }
    wasLimited = window.limited;

    const int64_t countedUs = evaluationUs - 100 * kMs;
    for (uint32_t i = 0; i < window.losses; ++i) flow.CountResend(flow.WindowMarker(), countedUs);
    flow.CountResend(flow.WindowMarker() + 1, countedUs);  // Sent under another window.
    flow.CountAcknowledged(window.acks, 0, countedUs);

    flow.Refill(evaluationUs - kMs);
    flow.Update(kMtu, evaluationUs - kMs);  // Not yet due.
    flow.Refill(evaluationUs);
    if (window.limited) flow.Spend(1'000'000);
    flow.Update(kMtu, evaluationUs);
    EXPECT_DOUBLE_EQ(flow.BitsPerSecond(), window.bandwidth);
    timeUs = evaluationUs;
    evaluationUs += 2750 * kMs;
  }
}

TEST(FlowControl, DoublesWhileTheLinkUsesItAllWithoutLoss) {
  Measure({{true, 0, 10, 57600}, {true, 0, 10, 115200}, {true, 0, 0, 230400}});
}

TEST(FlowControl, KeepsItsBandwidthWhileTheLinkAsksLess) {
  Measure({{false, 0, 10, 28800}, {false, 1, 99, 28800}});
}

TEST(FlowControl, BacksOffBetweenTheGoodAndTheLossyBandwidth) {
  // Heavy loss halves the good bandwidth, at least down to 14400, and takes the middle.
  Measure({{true, 5, 5, 21600}});
  // One loss in fifty is already notable.
  Measure({{false, 1, 49, 27360}});
  Measure({{false, 1, 3, 21600}});
  // Below the notable, the good bound rises to each bandwidth that it reached, and once the search
  // has closed in to less than 3600 the lossy bound stretches by 5%.
  Measure({{true, 0, 10, 57600},  // Good 28800.
           {true, 1, 1, 36000},   // Lossy 57600, good 14400.
           {true, 1, 199, 46800},
           {true, 1, 199, 52200},
           {true, 1, 199, 56340},
           {true, 1, 199, 59922}});
}

TEST(FlowControl, ForgetsTheLossyBandwidthAfterTenCleanWindows) {
  // Without loss the lossy bound grows by half whenever the search has closed in.
  Measure({{true, 1, 1, 21600},  // Lossy 28800, good 14400.
           {true, 0, 9, 25200},
           {true, 0, 9, 34200},
           {true, 0, 9, 38700},
           {true, 0, 9, 51750},
           {true, 0, 9, 58275},
           {true, 0, 9, 77737.5},
           {true, 0, 9, 87468.75},
           {true, 0, 9, 92334.375},
           {true, 0, 9, 119067.1875},
           {true, 0, 9, 238134.375}});
}

// The resends of a window in which the system refused some of the link's datagrams tell of a way
// out that the link shares, not of its own path: the window is judged as though nothing was lost.
TEST(FlowControl, CountsNoLossInAWindowInWhichTheSystemRefusedDatagrams) {
  for (const bool isRefused : {false, true}) {
    SCOPED_TRACE(isRefused);
    FlowControl flow(0, 1000);
    // Running out opens a window a round trip on, evaluated 250 ms later.
    int64_t timeUs = 10 * kMs;
    flow.Refill(timeUs);
    flow.Spend(1'000'000);
    flow.Update(kMtu, timeUs);
    // Five of ten records resent, and the allowance used up, in the window that ends at `endUs`.
    const auto halfLost = [&](int64_t endUs) {
      for (int i = 0; i < 5; ++i) flow.CountResend(flow.WindowMarker(), endUs - 100 * kMs);
      flow.CountAcknowledged(5, 0, endUs - 100 * kMs);
      flow.Refill(endUs);
      flow.Spend(1'000'000);
      flow.Update(kMtu, endUs);
    };
    if (isRefused) flow.TakeBack(1, 8 * kMtu);
    halfLost(timeUs + 2250 * kMs);
    // Heavy loss halves the good bandwidth and takes the middle; none doubles it.
    const double judged = isRefused ? 57600 : 21600;
    EXPECT_DOUBLE_EQ(flow.BitsPerSecond(), judged);
    // The next window stands on its own.
    halfLost(timeUs + 5000 * kMs);
    EXPECT_LT(flow.BitsPerSecond(), judged);
  }
}

// A link just above its bandwidth runs out in one round and not in the next. Its window must still
// reach an evaluation, which finds it short of bandwidth.
TEST(FlowControl, DoublesForALinkThatRunsOutInEveryOtherRound) {
  FlowControl flow(0, 1000);
  int64_t timeUs = 0;
  for (int round = 1; round <= 40; ++round) {
    timeUs += 250 * kMs;
    flow.Refill(timeUs);
    while (round % 2 == 0 && flow.AllowsDatagram(kMtu)) flow.Spend(8 * kMtu);
    flow.CountAcknowledged(10, 0, timeUs);
    flow.Update(kMtu, timeUs);
  }
  EXPECT_GE(flow.BitsPerSecond(), 4 * 28800.0);
}

}  // namespace
