/*
 * Feeds a limiter lines with made-up times and compares what it lets through. Each line counts
 * against a budget for its kind and sender and against one for its kind alone, and what goes over
 * is held back until a summary. The fixture collects the output in a list that the tests empty
 * between steps.
 */
#include "base/line_limiter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr char kCookie[] = "[connection] %s requests connection cookie.";
constexpr char kBadPassword[] = "BAD RCON ATTEMPT BY: %s";
constexpr uint32_t kStranger = 0x0100007F;

class LineLimiterTest : public testing::Test {
 protected:
  void Offer(std::string_view kind, uint32_t sender, const std::string& line, NetTime nowMs) {
    limiter_.Offer(kind, sender, line, nowMs, write_);
  }
  void Flush(NetTime nowMs) { limiter_.Flush(nowMs, write_); }

  // Leaves the list empty, so each expectation sees only the lines written since the last call.
  std::vector<std::string> TakeWritten() { return std::exchange(written_, {}); }

  LineLimiter limiter_;
  std::vector<std::string> written_;
  const LineLimiter::Write write_ = [this](std::string_view line) { written_.emplace_back(line); };
};

TEST_F(LineLimiterTest, WritesAFewLinesOfAKindAndSenderAMinuteAndOneSummaryForTheRest) {
  const NetTime startMs = 5000;
  for (uint32_t i = 0; i < 100; ++i) {
    Offer(kCookie, kStranger, "cookie " + std::to_string(i), startMs + i);
  }
  // Another kind, and the same kind from another sender, have budgets of their own.
  Offer(kBadPassword, kStranger, "password", startMs + 100);
  Offer(kCookie, kStranger + 1, "other sender", startMs + 100);
  EXPECT_THAT(TakeWritten(), ElementsAre("cookie 0", "cookie 1", "cookie 2", "cookie 3", "cookie 4",
                                         "password", "other sender"));

  Flush(startMs + LineLimiter::kWindowMs - 1);
  EXPECT_THAT(TakeWritten(), IsEmpty());
  // It looks once a second.
  Flush(startMs + LineLimiter::kWindowMs + 998);
  EXPECT_THAT(TakeWritten(), IsEmpty());
  // The flush at kWindowMs - 1 was a look too, so the next one is due 1000 ms later, at kWindowMs
  // + 999.
  Flush(startMs + LineLimiter::kWindowMs + 999);
  EXPECT_THAT(TakeWritten(), ElementsAre("cookie 99 ... (95 more like this in the last minute)"));
  Flush(startMs + 3 * LineLimiter::kWindowMs);
  EXPECT_THAT(TakeWritten(), IsEmpty());

  // A new minute writes again, and a minute that ends without a flush is summed up at the next
  // line.
  const NetTime laterMs = startMs + 4 * LineLimiter::kWindowMs;
  for (uint32_t i = 0; i < 7; ++i) Offer(kCookie, kStranger, "again " + std::to_string(i), laterMs);
  // This line comes exactly one window after the first "again", so it closes that minute: the
  // summary of the 2 held lines is written before it.
  Offer(kCookie, kStranger, "next minute", laterMs + LineLimiter::kWindowMs);
  EXPECT_THAT(TakeWritten(),
              ElementsAre("again 0", "again 1", "again 2", "again 3", "again 4",
                          "again 6 ... (2 more like this in the last minute)", "next minute"));
}

TEST_F(LineLimiterTest, BoundsAKindAcrossCountlessSenders) {
  const NetTime startMs = 0xFFFFFF00;  // The minute runs across the clock's wrap.
  for (uint32_t sender = 0; sender < 1000; ++sender) {
    // Sender 256 is offered at time 0, just after the wrap. Every sender offers a single line, so
    // only the budget of the kind can stop any.
    Offer(kCookie, sender, "from " + std::to_string(sender), startMs + sender);
  }
  std::vector<std::string> written = TakeWritten();
  ASSERT_EQ(written.size(), LineLimiter::kLinesPerKind);
  EXPECT_EQ(written.front(), "from 0");

  Flush(startMs + LineLimiter::kWindowMs + 1000);
  // 30 of the 1000 lines were written, and the other 970 share one summary whoever sent them.
  EXPECT_THAT(TakeWritten(), ElementsAre("from 999 ... (970 more like this in the last minute)"));
}

TEST_F(LineLimiterTest, SumsUpWhatIsPendingAtTheEnd) {
  for (int i = 0; i < 6; ++i) Offer(kBadPassword, kStranger, "guess", 10);
  // Drops the five lines written at once; the sixth is the one pending.
  TakeWritten();
  limiter_.FlushAll(write_);
  EXPECT_THAT(TakeWritten(), ElementsAre("guess ... (1 more like this in the last minute)"));
  limiter_.FlushAll(write_);
  EXPECT_THAT(TakeWritten(), IsEmpty());
}

}  // namespace
