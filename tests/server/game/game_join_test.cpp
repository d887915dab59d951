// Joining: the judge of the challenge's answer, the key test, and whole joins over loopback that
// are accepted or refused for each reason.
#include "server/game_join.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/resolver.h"
#include "net/peer/connection_record.h"
#include "net/wire/client_constants.h"
#include "net/wire/message_ids.h"
#include "server/process_values.h"
#include "server/world/player_pool.h"
#include "support/net/game_client.h"
#include "support/net/join_request.h"
#include "support/world/game_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ClientKeySerialTest, DividesTheKeyByTheModulusAndTellsTheQuotient) {
  const std::string fortyZeros(40, '0');
  struct Case {
    std::string key;
    std::optional<std::string> serial;
  };
  const Case cases[] = {
      {JoinRequest::KeyOfSerial(0xABCDEF), "ABCDEF"},
      // Blanks before the number are skipped; the number ends at its first other character.
      {" \t\r\n" + JoinRequest::KeyOfSerial(0x1F) + "xyz", "1F"},
      {"3d10", "10"},
      // 977 is 3D1: one quotient digit is too few, 40 are enough and 41 too many.
      {"3D1", std::nullopt},
      {"3D1" + fortyZeros.substr(1), "1" + fortyZeros.substr(1)},
      {"3D1" + fortyZeros, std::nullopt},
      {JoinRequest::KeyOfSerial(0xABCDEF) + "1", std::nullopt},  // No multiple of 977.
      {"", std::nullopt},
      {"zz", std::nullopt},
  };
  static_assert(sizeof(kClientKeyModulus) == 4);
  ASSERT_EQ(kClientKeyModulus, 977u);
  for (const Case& test : cases) EXPECT_EQ(ClientKeySerial(test.key), test.serial) << test.key;
}

TEST(ClientKeySerialTest, KeepsTheLowWordsOfAKeyTooLongForThem) {
  // 100 words of 32 bits hold 800 hexadecimal digits; a digit beyond them falls off the top.
  const std::string key = "F" + std::string(800 - 4, '0') + "3D10";
  EXPECT_EQ(ClientKeySerial(key), "10");
}

TEST(BotAddressTest, TakesLoopbackAndTheBoundAddressOnly) {
  const auto address = [](const char* dotted) { return *ParseDottedAddress(dotted); };
  EXPECT_TRUE(IsBotAddress(address("127.0.0.1"), std::nullopt));
  EXPECT_TRUE(IsBotAddress(address("127.200.3.4"), address("10.0.0.5")));
  EXPECT_TRUE(IsBotAddress(address("10.0.0.5"), address("10.0.0.5")));
  EXPECT_FALSE(IsBotAddress(address("10.0.0.6"), address("10.0.0.5")));
  EXPECT_FALSE(IsBotAddress(address("10.0.0.6"), std::nullopt));
  EXPECT_FALSE(IsBotAddress(address("128.0.0.1"), std::nullopt));
}

// Records the judge's verdict.
class FakeLink final : public ChallengedLink {
 public:
  explicit FakeLink(const char* dotted, uint8_t challenge = 0)
      : address_(MakePlayerID(dotted, 5000)), challenge_(challenge) {}

  PlayerID Address() const override { return address_; }
  uint8_t ChallengeIndex() const override { return challenge_; }
  void SendConnectionAccepted(AuthState verdict, uint32_t startupValue) override {
    verdict_ = verdict;
    startupValue_ = startupValue;
  }
  void Refuse() override { refused_ = true; }

  std::optional<AuthState> verdict_;
  uint32_t startupValue_ = 0;
  bool refused_ = false;

 private:
  PlayerID address_;
  uint8_t challenge_;
};

class ConnectionJudgeTest : public GameFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    StartupValue = 0x12345678;
    MakeGame().StartGameMode(false);
  }
};

TEST_F(ConnectionJudgeTest, AcceptsTheChallengesAnswerFromAnybody) {
  FakeLink right("10.1.2.3", 7);
  ConnectionAuthAnswer(game_.get(), kChallenges[7].answer, right);
  EXPECT_EQ(right.verdict_, AuthState::Client);
  EXPECT_EQ(right.startupValue_, 0x12345678u);

  FakeLink wrong("127.0.0.1", 7);
  ConnectionAuthAnswer(game_.get(), kChallenges[8].answer, wrong);
  EXPECT_TRUE(wrong.refused_);
  EXPECT_FALSE(wrong.verdict_);
}

TEST_F(ConnectionJudgeTest, TakesBotsFromThisMachineWhileThereIsRoomForThem) {
  FakeLink none("127.0.0.1");
  ConnectionAuthAnswer(game_.get(), "NPC", none);
  EXPECT_TRUE(none.refused_);

  console_.RunConsoleLine("maxnpc 1");
  FakeLink local("127.0.0.9");
  ConnectionAuthAnswer(game_.get(), "NPC", local);
  EXPECT_EQ(local.verdict_, AuthState::Bot);
  FakeLink remote("10.1.2.3");
  ConnectionAuthAnswer(game_.get(), "NPC", remote);
  EXPECT_TRUE(remote.refused_);
  // The answer is the word alone.
  FakeLink longer("127.0.0.1");
  ConnectionAuthAnswer(game_.get(), "NPC2", longer);
  EXPECT_TRUE(longer.refused_);
}

TEST_F(ConnectionJudgeTest, JudgesNothingWithoutAGameOrAnAnswer) {
  FakeLink link("127.0.0.1");
  ConnectionAuthAnswer(nullptr, kChallenges[0].answer, link);
  ConnectionAuthAnswer(game_.get(), "", link);
  EXPECT_FALSE(link.refused_);
  EXPECT_FALSE(link.verdict_);
}

// Whole joins against the game over loopback.
class JoinTest : public GameFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    GameServer& game = MakeGame();
    ASSERT_TRUE(game.IsReady());
    game.StartGameMode(false);
  }

  // Connects the client and sends its join; the game ticks while the client waits.
  void SendJoin(GameClient& client, const std::string& name,
                const std::function<void(JoinRequest&)>& edit = {}, ConnectOptions options = {}) {
    client.SetWhileWaiting([this] { game_->Tick(); });
    const bool isBot = options.answer == "NPC";
    ASSERT_TRUE(client.Connect(std::move(options)));
    JoinRequest join = isBot ? JoinRequest::ForBot(client.StartupValue(), name)
                             : JoinRequest::ForPlayer(client.StartupValue(), name);
    if (edit) edit(join);
    client.SendRpc(join.isBot ? JoinRequest::kBotRpc : JoinRequest::kPlayerRpc, join.Payload());
  }

  // The reason that the server gave, or nothing when it closed the link without one.
  std::optional<uint8_t> AwaitRejection(GameClient& client) {
    std::optional<uint8_t> reason;
    const bool closed = client.PumpUntil([&] {
      for (const ReceivedRpc& rpc : client.Rpcs()) {
        if (rpc.id == JoinRejectedRpc && rpc.payload.size() == 1) reason = rpc.payload[0];
      }
      return client.State() == ClientState::Closed;
    });
    EXPECT_TRUE(closed) << "still open";
    EXPECT_FALSE(game_->IsPlayerConnected(client.PlayerIndex()));
    return reason;
  }

  GameClient Client(const char* address = "127.0.0.2") {
    return GameClient(static_cast<uint16_t>(Config().port), address);
  }
};

TEST_F(JoinTest, AddsAPlayerWithHisSerialAndVersion) {
  GameClient client = Client();
  ASSERT_TRUE(Join(client, "Alice_1", [](JoinRequest& join) { join.version = "0.3.7-R2"; }));
  const PlayerIndex id = client.PlayerIndex();
  const PlayerPool& pool = *game_->playerPool;
  EXPECT_EQ(pool.name[id], "Alice_1");
  EXPECT_EQ(pool.serial[id], "ABCDEF");
  EXPECT_EQ(pool.version[id], "0.3.7-R2");
  EXPECT_FALSE(pool.npc[id]);
  EXPECT_TRUE(game_->Net().GetConnectionRecord(client.Address())->loggedOn);

  GameClient old = Client("127.0.0.3");
  ASSERT_TRUE(Join(old, "Bob", [](JoinRequest& join) { join.version.reset(); }));
  EXPECT_EQ(pool.version[old.PlayerIndex()], "unknown");
}

TEST_F(JoinTest, RefusesEachWrongFieldWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(JoinRequest&)> edit;
    uint8_t reason;
  };
  const Case cases[] = {
      {"version marker", [](JoinRequest& join) { ++join.versionMarker; }, 1},
      {"masked response", [](JoinRequest& join) { join.response ^= 1; }, 1},
      {"mod byte", [](JoinRequest& join) { join.modByte = 2; }, 3},
      {"short name", [](JoinRequest& join) { join.name = "Al"; }, 2},
      {"long name", [](JoinRequest& join) { join.name = std::string(21, 'a'); }, 2},
      {"blank in the name", [](JoinRequest& join) { join.name = "Al ice"; }, 2},
      {"zero in the name", [](JoinRequest& join) { join.name = std::string("Ali\0ce", 6); }, 2},
      {"name in use", [](JoinRequest& join) { join.name = "TAKEN"; }, 2},
  };
  GameClient holder = Client("127.0.0.9");
  ASSERT_TRUE(Join(holder, "Taken"));
  int address = 10;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    GameClient client = Client(("127.0.0." + std::to_string(address++)).c_str());
    SendJoin(client, "Alice", test.edit);
    EXPECT_EQ(AwaitRejection(client), test.reason);
  }
  // A name of 20 characters is a player's longest.
  GameClient longest = Client("127.0.1.1");
  EXPECT_TRUE(Join(longest, std::string(20, 'n')));
}

TEST_F(JoinTest, ClosesAClientThatFailsTheKeyOrTheVersionWithoutAReason) {
  const std::function<void(JoinRequest&)> edits[] = {
      [](JoinRequest& join) { join.key = JoinRequest::KeyOfSerial(0xABCDEF) + "1"; },
      [](JoinRequest& join) { join.key.clear(); },
      [](JoinRequest& join) { join.version = std::string(25, 'v'); },
      // A version of 24 passes the join's checks, but the pool keeps 23 and refuses the player.
      [](JoinRequest& join) { join.version = std::string(24, 'v'); },
  };
  int address = 10;
  for (const auto& edit : edits) {
    GameClient client = Client(("127.0.0." + std::to_string(address++)).c_str());
    SendJoin(client, "Alice", edit);
    EXPECT_EQ(AwaitRejection(client), std::nullopt);
  }
  GameClient longest = Client("127.0.1.1");
  EXPECT_TRUE(
      Join(longest, "Carol", [](JoinRequest& join) { join.version = std::string(23, 'v'); }));

  // The version is judged before the name: 24 characters go on to the name's reason, 25 do not.
  for (const auto& [length, reason] :
       {std::pair<size_t, std::optional<uint8_t>>{24, 2}, {25, std::nullopt}}) {
    GameClient client = Client(("127.0.2." + std::to_string(length)).c_str());
    SendJoin(client, "Al",
             [length](JoinRequest& join) { join.version = std::string(length, 'v'); });
    EXPECT_EQ(AwaitRejection(client), reason) << length;
  }
}

TEST_F(JoinTest, ClosesAJoinThatEndsInsideAField) {
  console_.RunConsoleLine("maxnpc 1");
  for (const bool isBot : {false, true}) {
    GameClient client = Client(isBot ? "127.0.0.3" : "127.0.0.2");
    client.SetWhileWaiting([this] { game_->Tick(); });
    ASSERT_TRUE(
        client.Connect({.answer = isBot ? std::optional<std::string>("NPC") : std::nullopt}));
    const JoinRequest join = isBot ? JoinRequest::ForBot(client.StartupValue(), "Robot")
                                   : JoinRequest::ForPlayer(client.StartupValue(), "Alice");
    const net::BitStream whole = join.Payload();
    // Up to the name, whose length promises more than follows.
    net::BitStream cut(std::span<const uint8_t>(whole.Bytes()).first(8));
    client.SendRpc(isBot ? JoinRequest::kBotRpc : JoinRequest::kPlayerRpc, cut);
    EXPECT_EQ(AwaitRejection(client), std::nullopt) << isBot;
  }
}

TEST_F(JoinTest, RefusesAPlayerJoinFromABot) {
  console_.RunConsoleLine("maxnpc 1");
  GameClient bot = Client();
  SendJoin(bot, "Robot",
           [](JoinRequest& join) {
             join = JoinRequest::ForPlayer(join.response ^ kBotResponseMask, "Robot");
           },
           {.answer = "NPC"});
  EXPECT_EQ(AwaitRejection(bot), std::nullopt);
}

TEST_F(JoinTest, RefusesABotJoinFromAGameClient) {
  GameClient client = Client();
  SendJoin(client, "Robot", [](JoinRequest& join) {
    join = JoinRequest::ForBot(join.response ^ kPlayerResponseMask, "Robot");
  });
  EXPECT_EQ(AwaitRejection(client), std::nullopt);
}

TEST_F(JoinTest, KicksThePlayerWhoseLinkJoinsAgain) {
  GameClient client = Client();
  ASSERT_TRUE(Join(client, "Alice"));
  client.SendRpc(JoinRequest::kPlayerRpc,
                 JoinRequest::ForPlayer(client.StartupValue(), "Alice").Payload());
  EXPECT_EQ(AwaitRejection(client), std::nullopt);
}

TEST_F(JoinTest, TakesBotsUpToTheLimitAndTellsTheRestWhy) {
  console_.RunConsoleLine("maxnpc 1");
  const ConnectOptions asBot{.answer = "NPC"};
  GameClient bot = Client("127.0.0.5");
  SendJoin(bot, std::string(24, 'b'), {}, asBot);
  ASSERT_TRUE(bot.PumpUntil([&] { return game_->IsPlayerConnected(bot.PlayerIndex()); }));
  EXPECT_TRUE(game_->playerPool->npc[bot.PlayerIndex()]);
  EXPECT_EQ(game_->ConnectedNpcs(), 1);

  // The judge now refuses a second bot in silence.
  GameClient refused = Client("127.0.0.6");
  refused.SetWhileWaiting([this] { game_->Tick(); });
  refused.StartConnecting(asBot);
  EXPECT_TRUE(refused.PumpUntil([&] {
    const ConnectionRecord* record = game_->Net().GetConnectionRecord(refused.Address());
    return record && record->State() == ConnectState::CloseSilently;
  }));
  EXPECT_NE(refused.State(), ClientState::Accepted);

  // One that passed the judge before the first joined is refused by its join.
  console_.RunConsoleLine("maxnpc 2");
  GameClient late = Client("127.0.0.7");
  late.SetWhileWaiting([this] { game_->Tick(); });
  ASSERT_TRUE(late.Connect(asBot));
  console_.RunConsoleLine("maxnpc 1");
  late.SendRpc(JoinRequest::kBotRpc, JoinRequest::ForBot(late.StartupValue(), "Late").Payload());
  EXPECT_EQ(AwaitRejection(late), 4);
}

TEST_F(JoinTest, RefusesBotNamesWithTheirReasonReliably) {
  console_.RunConsoleLine("maxnpc 5");
  const ConnectOptions asBot{.answer = "NPC"};
  const std::string names[] = {std::string(25, 'b'), "ab", std::string("Bo\0t", 4), "Bo t"};
  int address = 10;
  for (const std::string& name : names) {
    GameClient bot = Client(("127.0.0." + std::to_string(address++)).c_str());
    SendJoin(bot, name, {}, asBot);
    EXPECT_EQ(AwaitRejection(bot), 2) << name;
  }
  GameClient wrongMarker = Client("127.0.1.1");
  SendJoin(
      wrongMarker, "Robot", [](JoinRequest& join) { ++join.versionMarker; }, asBot);
  EXPECT_EQ(AwaitRejection(wrongMarker), 1);
}

TEST_F(JoinTest, KicksTheBotWhoseLinkJoinsAgain) {
  console_.RunConsoleLine("maxnpc 5");
  GameClient bot = Client();
  SendJoin(bot, "Robot", {}, {.answer = "NPC"});
  ASSERT_TRUE(bot.PumpUntil([&] { return game_->IsPlayerConnected(bot.PlayerIndex()); }));
  bot.SendRpc(JoinRequest::kBotRpc, JoinRequest::ForBot(bot.StartupValue(), "Robot2").Payload());
  EXPECT_EQ(AwaitRejection(bot), std::nullopt);
  EXPECT_EQ(game_->ConnectedNpcs(), 0);
}

}  // namespace
