// Which receivers of a thinned relay may skip it: none nearer than 250, about half from there on.
#include <gtest/gtest.h>

#include <cmath>

#include "server/game_server.h"

namespace {

int SkipsOutOf(int draws, float distance) {
  int skips = 0;
  for (int draw = 0; draw < draws; ++draw) {
    skips += GameServer::ThinOutBySquaredDistance(distance * distance);
  }
  return skips;
}

TEST(RelayThinning, SkipsAboutHalfFrom250OnAndNoneNearer) {
  constexpr int kDraws = 400;
  for (const float near : {0.0f, 100.0f, std::nextafter(250.0f, 0.0f)}) {
    EXPECT_EQ(SkipsOutOf(kDraws, near), 0) << near;
  }
  for (const float far : {250.0f, 1000.0f, INFINITY}) {
    const int skips = SkipsOutOf(kDraws, far);
    EXPECT_GT(skips, kDraws / 4) << far;
    EXPECT_LT(skips, kDraws * 3 / 4) << far;
  }
  // A place that is not a number is never far.
  EXPECT_EQ(SkipsOutOf(kDraws, NAN), 0);
}

}  // namespace
