// What the game sends, as a real client receives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/wire/bit_stream.h"
#include "net/wire/message_ids.h"
#include "support/net/game_client.h"
#include "support/world/game_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class GameServerSendTest : public GameFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    Config().hostName = std::string(300, 'h');
    GameServer& game = MakeGame();
    ASSERT_TRUE(game.IsReady());
    game.StartGameMode(false);
    ASSERT_TRUE(Join(client_, "Receiver"));
    player_ = client_.PlayerIndex();
    client_.Rpcs().clear();
  }

  ReceivedRpc Await(uint8_t id) {
    std::optional<ReceivedRpc> rpc = client_.AwaitRpc(id);
    EXPECT_TRUE(rpc) << "RPC " << int{id};
    return rpc.value_or(ReceivedRpc{});
  }

  GameClient client_{static_cast<uint16_t>(Config().port), "127.0.0.4"};
  PlayerIndex player_ = 0;
};

TEST_F(GameServerSendTest, SetsTheWorldsTimeWeatherAndGravityForEveryone) {
  game_->SetWorldTime(20);
  EXPECT_EQ(Await(SetWorldTimeRpc).payload, Bytes{20});
  game_->SetWeather(44);
  EXPECT_EQ(Await(SetWeatherRpc).payload, Bytes{44});
  game_->SetGravity(0.01f);
  EXPECT_EQ(Await(SetGravityRpc).payload, (Bytes{0x0A, 0xD7, 0x23, 0x3C}));

  EXPECT_STREQ(Console().GetStringVariable("worldtime"), "20:00");
  EXPECT_STREQ(Console().GetStringVariable("weather"), "44");
  EXPECT_STREQ(Console().GetStringVariable("gravity"), "0.010000");
}

TEST_F(GameServerSendTest, CutsAClientMessageAt1023Characters) {
  game_->SendMessageToPlayer(player_, 0xAABBCCDD, "%s", std::string(2000, 'm').c_str());
  const ReceivedRpc message = Await(SendClientMessageRpc);
  ASSERT_EQ(message.payload.size(), 8u + 1023u);
  EXPECT_EQ(Bytes(message.payload.begin(), message.payload.begin() + 8),
            (Bytes{0xDD, 0xCC, 0xBB, 0xAA, 0xFF, 0x03, 0x00, 0x00}));
  EXPECT_EQ(message.payload.back(), 'm');

  // A player who is not connected gets nothing.
  EXPECT_FALSE(game_->SendRpcToPlayer(SendClientMessageRpc, net::BitStream(), player_ + 1, 3));
  EXPECT_FALSE(game_->SendRpcToPlayer(SendClientMessageRpc, net::BitStream(), 1000, 3));
}

TEST_F(GameServerSendTest, SendsTheWorldSettingsFieldByField) {
  game_->SetWorldTime(20);
  game_->classCount = 3;
  game_->world.stuntBonus = false;
  game_->world.vehicleFriendlyFire = 1;
  game_->SendGameSettings(player_);
  const ReceivedRpc settings = Await(GameSettingsRpc);

  // 11 bits, twelve 32-bit, one 16-bit and three 8-bit fields, the name and the model bytes.
  EXPECT_EQ(settings.bitCount, 11 + 12 * 32 + 16 + 3 * 8 + 255 * 8 + 212 * 8);
  net::BitStream reader(settings.payload);
  auto bit = [&] {
    bool value = false;
    EXPECT_TRUE(reader.Read(value));
    return value;
  };
  auto read = [&]<typename T>(T value) {
    EXPECT_TRUE(reader.Read(value));
    return value;
  };
  EXPECT_FALSE(bit());              // The reserved setting.
  EXPECT_FALSE(bit());              // Player ped animations.
  EXPECT_FALSE(bit());              // Interior weapons.
  EXPECT_FALSE(bit());              // Chat radius limited.
  EXPECT_EQ(read(0.0f), 10000.0f);  // Chat radius.
  EXPECT_FALSE(bit());              // Stunt bonus.
  EXPECT_EQ(read(0.0f), 70.0f);     // Name tag draw distance.
  EXPECT_FALSE(bit());              // Interior entrances disabled.
  EXPECT_TRUE(bit());               // Name tags behind walls hidden.
  EXPECT_FALSE(bit());              // Manual engine and lights.
  EXPECT_EQ(read(int32_t{}), 3);    // Classes.
  EXPECT_EQ(read(uint16_t{}), player_);
  EXPECT_TRUE(bit());              // Name tags.
  EXPECT_EQ(read(int32_t{}), 1);   // Marker mode.
  EXPECT_EQ(read(uint8_t{}), 20);  // Hour.
  EXPECT_EQ(read(uint8_t{}), 1);   // Weather.
  EXPECT_EQ(read(0.0f), 0.008f);   // Gravity.
  EXPECT_FALSE(bit());             // Lan mode.
  EXPECT_EQ(read(int32_t{}), 0);   // Death drop.
  EXPECT_FALSE(bit());
  EXPECT_EQ(read(int32_t{}), 30);  // Rates: on foot, in a car, weapons.
  EXPECT_EQ(read(int32_t{}), 30);
  EXPECT_EQ(read(int32_t{}), 30);
  EXPECT_EQ(read(int32_t{}), 2);
  EXPECT_EQ(read(int32_t{}), 1);    // Lag compensation.
  EXPECT_EQ(read(uint8_t{}), 255);  // The host name, cut to what its length can say.
  std::string name(255, '\0');
  ASSERT_TRUE(reader.ReadBytes(name.data(), 255));
  EXPECT_EQ(name, std::string(255, 'h'));
  Bytes models(212, 0xEE);
  ASSERT_TRUE(reader.ReadBytes(models));
  EXPECT_EQ(models, Bytes(212, 0));
  EXPECT_EQ(read(int32_t{}), 1);  // Vehicle friendly fire.
}

TEST_F(GameServerSendTest, SendsToAllButTheExceptedPlayer) {
  GameClient other(static_cast<uint16_t>(Config().port), "127.0.0.5");
  ASSERT_TRUE(Join(other, "Other"));
  other.Rpcs().clear();
  net::BitStream first;
  first.Write<uint8_t>(1);
  game_->SendRpcToAll(SetWeatherRpc, first, player_, 2);
  net::BitStream second;
  second.Write<uint8_t>(2);
  game_->SendRpcToAll(SetWeatherRpc, second, kNoPlayer, 2);
  EXPECT_EQ(Await(SetWeatherRpc).payload, Bytes{2});
  const std::optional<ReceivedRpc> otherFirst = other.AwaitRpc(SetWeatherRpc);
  ASSERT_TRUE(otherFirst);
  EXPECT_EQ(otherFirst->payload, Bytes{1});
}

TEST_F(GameServerSendTest, KickingClosesThePlayersLinkAndRemovesHim) {
  game_->KickPlayer(player_);
  EXPECT_FALSE(game_->IsPlayerConnected(player_));
  EXPECT_TRUE(client_.PumpUntil([&] { return client_.State() == ClientState::Closed; }));
  EXPECT_EQ(client_.ClosingId(), ID_DISCONNECT_NOTICE);
}

TEST_F(GameServerSendTest, RelaysAChatLineWithItsSender) {
  game_->SendPlayerText(player_, "hi");
  EXPECT_EQ(Await(PlayerTextRpc).payload, (Bytes{static_cast<uint8_t>(player_),
                                                 static_cast<uint8_t>(player_ >> 8), 2, 'h', 'i'}));
  game_->SendPlayerText(player_ + 1, "nobody");
  game_->world.chatRadiusLimited = true;
  // Nobody else is that near, but the sender always sees his own line.
  game_->world.chatRadius = -1;
  game_->SendPlayerText(player_, "own");
  const Bytes own = Await(PlayerTextRpc).payload;
  EXPECT_EQ(std::string(own.begin() + 3, own.end()), "own");
}

}  // namespace
