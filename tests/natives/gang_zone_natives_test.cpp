// Gang zones as scripts drive them: rectangles kept as given, colours sent with their bytes
// reversed, and every show, hide and flash sent at once, whoever saw the zone before.
#include <gtest/gtest.h>

#include <vector>

#include "server/world/gang_zone_pool.h"
#include "tests/natives/game_natives_fixture.h"
#include "tests/natives/wire_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

class GangZoneNativesTest : public GameNativesTest {
 protected:
  void SetUp() override {
    GameNativesTest::SetUp();
    first_ = &Join("127.0.0.91");
    second_ = &Join("127.0.0.92");
  }
  // Minimum and maximum swapped: nothing tests them.
  cell Create() { return Call("GangZoneCreate", 10.0f, 20.0f, -10.0f, -20.0f).value; }

  GameClient* first_ = nullptr;
  GameClient* second_ = nullptr;
};

TEST_F(GangZoneNativesTest, EachNativeSendsItsMessageToOneOrToAll) {
  ASSERT_EQ(Create(), 0);
  const cell zone = Create();
  ASSERT_EQ(zone, 1);
  const cell player = IdOf(*first_);
  const Bytes shown =
      WireBytes().U16(1).F32(10).F32(20).F32(-10).F32(-20).Raw({0xFF, 0x00, 0x00, 0x80});
  const Bytes flashed = WireBytes().U16(1).Raw({0x11, 0x22, 0x33, 0x44});
  const Bytes id = WireBytes().U16(1);
  struct Case {
    const char* native;
    ScriptValues arguments;
    RpcId rpc;
    Bytes payload;
    bool toAll;
  };
  const Case cases[] = {
      {"GangZoneShowForPlayer", {player, zone, 0xFF000080}, GangZoneShowRpc, shown, false},
      {"GangZoneShowForAll", {zone, 0xFF000080}, GangZoneShowRpc, shown, true},
      {"GangZoneHideForPlayer", {player, zone}, GangZoneHideRpc, id, false},
      {"GangZoneHideForAll", {zone}, GangZoneHideRpc, id, true},
      {"GangZoneFlashForPlayer", {player, zone, 0x11223344}, GangZoneFlashRpc, flashed, false},
      {"GangZoneFlashForAll", {zone, 0x11223344}, GangZoneFlashRpc, flashed, true},
      {"GangZoneStopFlashForPlayer", {player, zone}, GangZoneStopFlashRpc, id, false},
      {"GangZoneStopFlashForAll", {zone}, GangZoneStopFlashRpc, id, true},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(CallNativeWith(AttachGameNatives, each.native, each.arguments).value, 1)
        << each.native;
    EXPECT_EQ(Got(*first_, each.rpc), std::vector<Bytes>{each.payload}) << each.native;
    EXPECT_EQ(Got(*second_, each.rpc).size(), each.toAll ? 1u : 0u) << each.native;
  }
}

TEST_F(GangZoneNativesTest, DestroyHidesItForEverybodyAndFreesTheId) {
  const cell zone = Create();
  EXPECT_EQ(Call("GangZoneDestroy", zone).value, 1);
  for (GameClient* client : {first_, second_}) {
    EXPECT_EQ(Got(*client, GangZoneHideRpc), (std::vector<Bytes>{{0x00, 0x00}}));
  }
  EXPECT_EQ(Call("GangZoneDestroy", zone).value, 0);
  EXPECT_EQ(Call("GangZoneShowForAll", zone, 1).value, 0);
  EXPECT_EQ(Create(), zone);
}

TEST_F(GangZoneNativesTest, BadZonesAndPlayersAndAFullOrMissingPoolFail) {
  const cell zone = Create();
  for (int id = 1; id < kGangZoneCapacity; ++id) {
    ASSERT_EQ(game_->gangZonePool->Create(0, 0, 1, 1), id);
  }
  EXPECT_EQ(Create(), -1);
  const cell stranger = IdOf(*second_) + 1;
  EXPECT_EQ(Call("GangZoneShowForPlayer", stranger, zone, 1).value, 0);
  EXPECT_EQ(Call("GangZoneFlashForPlayer", IdOf(*first_), kGangZoneCapacity, 1).value, 0);
  EXPECT_EQ(Call("GangZoneShowForPlayer", IdOf(*first_), zone + 0x10000, 1).value, 1);

  game_->EndGameMode();
  EXPECT_EQ(Create(), -1);
  EXPECT_EQ(Call("GangZoneHideForAll", zone).value, 0);
}

}  // namespace
