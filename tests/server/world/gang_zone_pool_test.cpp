// Gang zones, as the clients receive them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/world/gang_zone_pool.h"
#include "tests/server/world/screen_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<uint8_t>;

// The pool under test is built here over the fixture's game. A second client joins so that a
// message for one player can be told from a message for all.
class GangZonePoolTest : public ScreenFixture {
 protected:
  void SetUp() override {
    // The base set-up has to come first: joining the second client and building the pool both need
    // the game.
    ScreenFixture::SetUp();
    second_ = Join("127.0.0.7");
    ASSERT_NE(second_, nullptr);
    pool_ = std::make_unique<GangZonePool>(*game_);
  }

  GameClient* second_ = nullptr;
  std::unique_ptr<GangZonePool> pool_;
};

TEST_F(GangZonePoolTest, ShowsTheRectangleAsCreatedWithTheColourRedFirst) {
  // Ids start at 0, and creating a zone sends nothing until it is shown.
  ASSERT_EQ(pool_->Create(-1.0f, 2.0f, 10.0f, 20.0f), 0);
  ASSERT_EQ(pool_->Create(0, 0, 0, 0), 1);
  EXPECT_THAT(ReceivedIds(First()), IsEmpty());

  EXPECT_TRUE(pool_->ShowForPlayer(player_, 0, 0xFF000080));
  // Two byte orders meet here. The id and the floats go low byte first, so -1.0f (0xBF800000) ends
  // in 0x80, 0xBF, while the colour 0xFF000080 goes high byte first.
  const Bytes show = {0x00, 0x00,                                      // Id.
                      0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x40,  // Minimum x, y.
                      0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0xA0, 0x41,  // Maximum x, y.
                      0xFF, 0x00, 0x00, 0x80};                         // Red, green, blue, alpha.
  EXPECT_THAT(PayloadsSoFar(First(), GangZoneShowRpc), ElementsAre(show));
  EXPECT_THAT(ReceivedIds(*second_), IsEmpty());

  EXPECT_TRUE(pool_->ShowForAll(1, 0x11223344));
  // Zone 1 is all zeros, so 16 zero bytes lie between its id and the colour.
  const Bytes showAll = {0x01, 0x00, 0, 0, 0, 0, 0, 0,    0,    0,    0,
                         0,    0,    0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
  // PayloadsSoFar takes out what it returns, which is why the earlier show for this client is not
  // listed again.
  EXPECT_THAT(PayloadsSoFar(First(), GangZoneShowRpc), ElementsAre(showAll));
  EXPECT_THAT(PayloadsSoFar(*second_, GangZoneShowRpc), ElementsAre(showAll));
}

TEST_F(GangZonePoolTest, HidesAndFlashesForOneOrForAll) {
  ASSERT_EQ(pool_->Create(0, 0, 1, 1), 0);
  ASSERT_EQ(pool_->Create(0, 0, 1, 1), 1);
  // Calls for one player use zone 1 and calls for all use zone 0, so the id in each payload tells
  // which call it came from.
  EXPECT_TRUE(pool_->FlashForPlayer(second_->PlayerIndex(), 1, 0xAABBCCDD));
  EXPECT_TRUE(pool_->FlashForAll(0, 0x01020304));
  EXPECT_TRUE(pool_->StopFlashForPlayer(player_, 1));
  EXPECT_TRUE(pool_->StopFlashForAll(0));
  EXPECT_TRUE(pool_->HideForPlayer(player_, 1));
  EXPECT_TRUE(pool_->HideForAll(0));

  EXPECT_THAT(PayloadsSoFar(First(), GangZoneFlashRpc), ElementsAre(Bytes{0, 0, 1, 2, 3, 4}));
  // The second client gets its own flash and then the one for all, in the order of the calls. The
  // first client gets only the latter.
  EXPECT_THAT(PayloadsSoFar(*second_, GangZoneFlashRpc),
              ElementsAre(Bytes{1, 0, 0xAA, 0xBB, 0xCC, 0xDD}, Bytes{0, 0, 1, 2, 3, 4}));
  EXPECT_THAT(PayloadsSoFar(First(), GangZoneStopFlashRpc), ElementsAre(Bytes{1, 0}, Bytes{0, 0}));
  EXPECT_THAT(PayloadsSoFar(*second_, GangZoneStopFlashRpc), ElementsAre(Bytes{0, 0}));
  EXPECT_THAT(PayloadsSoFar(First(), GangZoneHideRpc), ElementsAre(Bytes{1, 0}, Bytes{0, 0}));
  EXPECT_THAT(PayloadsSoFar(*second_, GangZoneHideRpc), ElementsAre(Bytes{0, 0}));
}

TEST_F(GangZonePoolTest, DestroyHidesTheZoneForEveryConnectedPlayer) {
  ASSERT_EQ(pool_->Create(0, 0, 1, 1), 0);
  ASSERT_EQ(pool_->Create(0, 0, 1, 1), 1);
  // Zone 1 was never shown to anybody, yet both clients get a hide: the message does not depend on
  // who was shown the zone.
  EXPECT_TRUE(pool_->Destroy(1));
  EXPECT_FALSE(pool_->Destroy(1));
  EXPECT_THAT(PayloadsSoFar(First(), GangZoneHideRpc), ElementsAre(Bytes{1, 0}));
  EXPECT_THAT(PayloadsSoFar(*second_, GangZoneHideRpc), ElementsAre(Bytes{1, 0}));
  EXPECT_EQ(pool_->Create(0, 0, 1, 1), 1);
}

TEST_F(GangZonePoolTest, RefusesThe1025thAndSendsNothingForAFreeZoneOrABadPlayer) {
  for (int id = 0; id < kGangZoneCapacity; ++id) ASSERT_EQ(pool_->Create(0, 0, 1, 1), id);
  EXPECT_EQ(pool_->Create(0, 0, 1, 1), kNoGangZone);
  // This frees an id inside the range for the refusals below. Its hide message is taken from the
  // first client at once, so that the later check for silence sees only what the refused calls
  // sent.
  ASSERT_TRUE(pool_->Destroy(5));
  EXPECT_THAT(PayloadsSoFar(First(), GangZoneHideRpc), ElementsAre(Bytes{5, 0}));

  // A free id, one below the range and one past its end: each is refused by every kind of call.
  for (const int bad : {5, -1, kGangZoneCapacity}) {
    EXPECT_FALSE(pool_->ShowForAll(bad, 0));
    EXPECT_FALSE(pool_->HideForPlayer(player_, bad));
    EXPECT_FALSE(pool_->FlashForAll(bad, 0));
    EXPECT_FALSE(pool_->StopFlashForPlayer(player_, bad));
    EXPECT_FALSE(pool_->Destroy(bad));
  }
  // "No player" must not turn a message for one into a message for all.
  EXPECT_FALSE(pool_->ShowForPlayer(kNoPlayer, 0, 0));
  // Zone 0 exists, so only the player index can be the cause of the refusal.
  EXPECT_FALSE(pool_->HideForPlayer(kPlayerCapacity, 0));
  EXPECT_THAT(ReceivedIds(First()), IsEmpty());
  // The hide of zone 5 is still waiting at the second client and has to be taken out before its
  // list can be empty.
  EXPECT_THAT(PayloadsSoFar(*second_, GangZoneHideRpc), ElementsAre(Bytes{5, 0}));
  EXPECT_THAT(ReceivedIds(*second_), IsEmpty());
}

}  // namespace
