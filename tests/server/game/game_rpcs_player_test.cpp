// The RPCs of the player's own actions, from real clients to a real game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/peer/connection_record.h"
#include "server/console/settings.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"
#include "support/world/world_test.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Bytes = std::vector<uint8_t>;

// Checks how the game treats the calls a player makes for himself: chat, commands, class and spawn
// requests, deaths, vehicles and damage. The small helpers build length-prefixed payloads and
// expected messages, and StartWith loads two hosts that print their events and return fixed
// results. A test joins clients, often sets state on the Player, Vehicle or pool directly, sends a
// call and then compares the printed events, the log and the RPCs received. Printed and Received
// hand over only what is new since their last call, while the log keeps growing, so tests compare
// its size before and after.
Bytes Text8(std::string_view text) {
  Bytes bytes{static_cast<uint8_t>(text.size())};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// The length takes four bytes here, against one for a chat line, and only the lowest is filled in,
// so the text must stay below 256 characters. Command("/x") yields 2, 0, 0, 0, '/', 'x'.
Bytes Command(std::string_view text) {
  Bytes bytes{static_cast<uint8_t>(text.size()), 0, 0, 0};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// A client message as the client sees it: colour, 32-bit length, text.
Bytes ClientMessage(uint32_t colour, std::string_view text) {
  net::BitStream message;
  message.Write(colour);
  message.Write(static_cast<uint32_t>(text.size()));
  message.WriteBytes(text);
  return {message.Bytes().begin(), message.Bytes().end()};
}

// Reduces received calls to their bytes, so that one ElementsAre checks both the content and the
// number of them.
std::vector<Bytes> PayloadsOf(const std::vector<ReceivedRpc>& rpcs) {
  std::vector<Bytes> payloads;
  for (const ReceivedRpc& rpc : rpcs) payloads.push_back(rpc.payload);
  return payloads;
}

class PlayerRpcsTest : public WorldTest {
 protected:
  // Every event of these tests, printed by both hosts.
  void StartWith(cell gameModeResult, cell filterScriptResult) {
    // The letters are the formats in which the parameters print: d for a number, s for a text. The
    // first entry names std::pair because the type of the list is deduced from it.
    const auto publics = {
        std::pair{"OnPlayerText", "ds"},
        {"OnPlayerCommandText", "ds"},
        {"OnPlayerRequestClass", "dd"},
        {"OnPlayerRequestSpawn", "d"},
        {"OnPlayerSpawn", "d"},
        {"OnPlayerInteriorChange", "ddd"},
        {"OnScriptCash", "ddd"},
        {"OnPlayerTakeDamage", "ddddd"},
        {"OnPlayerGiveDamage", "ddddd"},
        {"OnPlayerGiveDamageActor", "ddddd"},
        {"OnPlayerDeath", "ddd"},
        {"OnPlayerEnterVehicle", "ddd"},
        {"OnPlayerExitVehicle", "dd"},
        {"OnVehiclePaintjob", "ddd"},
        {"OnVehicleDamageStatusUpdate", "dd"},
    };
    const ScriptBuilder gameMode = Printing("gm", gameModeResult, publics);
    StartGame(&gameMode, {Printing("fs", filterScriptResult, publics)});
  }
};

TEST_F(PlayerRpcsTest, RelaysAChatLineThatTheScriptsLetPass) {
  StartWith(1, 1);
  GameClient& sender = Join("127.0.0.2");
  GameClient& other = Join("127.0.0.3");
  // The percent sign and the first tilde become '#', while the second tilde stays: "50% ~k~ok"
  // turns into "50# #k~ok". The scripts, the log and the other player must get the same cleaned
  // text.
  Send(sender, PlayerTextRpc, Text8("50% ~k~ok"));
  EXPECT_THAT(Printed(), ElementsAre("fs OnPlayerText 0 50# #k~ok", "gm OnPlayerText 0 50# #k~ok"));
  EXPECT_THAT(Logged(), testing::Contains("[chat] [Player0]: 50# #k~ok"));
  // The relayed line opens with the sender's id in 16 bits, then an 8-bit length, 9 here, then the
  // text.
  EXPECT_THAT(PayloadsOf(Received(other, PlayerTextRpc)),
              ElementsAre(Bytes{0, 0, 9, '5', '0', '#', ' ', '#', 'k', '~', 'o', 'k'}));
  // A line break in the line cannot forge a line of the log.
  Send(sender, PlayerTextRpc, Text8("a\n[join] b"));
  EXPECT_THAT(Logged(), testing::Contains("[chat] [Player0]: a [join] b"));
  // Discards the events, and the next line the relayed text, of the call above, so that later
  // checks see only their own.
  Printed();
  Received(other, PlayerTextRpc);
  // Unlogged, a line still goes out.
  Config().chatLogging = 0;
  // The log is not emptied by reading it, so the test compares its length before and after the
  // quiet line.
  const size_t loggedLines = Logged().size();
  Send(sender, PlayerTextRpc, Text8("quiet"));
  EXPECT_EQ(Logged().size(), loggedLines);
  EXPECT_THAT(PayloadsOf(Received(other, PlayerTextRpc)),
              ElementsAre(Bytes{0, 0, 5, 'q', 'u', 'i', 'e', 't'}));
  Config().chatLogging = 1;
  Printed();

  // 128 characters pass; 129, a text shorter than its length or an empty call do not.
  const std::string longest(128, 'a');
  Send(sender, PlayerTextRpc, Text8(longest));
  EXPECT_THAT(Printed(),
              ElementsAre("fs OnPlayerText 0 " + longest, "gm OnPlayerText 0 " + longest));
  Received(other, PlayerTextRpc);
  // A refused line must not show up in the log either, so the count is taken before the three bad
  // calls.
  const size_t logged = Logged().size();
  Send(sender, PlayerTextRpc, Text8(longest + "a"));
  Send(sender, PlayerTextRpc, Bytes{5, 'a', 'b'});
  Send(sender, PlayerTextRpc, Bytes{});
  EXPECT_THAT(Printed(), IsEmpty());
  EXPECT_EQ(Logged().size(), logged);
  // Lets the other player catch up with the game first, so that a wrongly relayed line would
  // already have arrived.
  Sync(other);
  EXPECT_THAT(Received(other, PlayerTextRpc), IsEmpty());
}

// The filterscript returns 0 for a chat line, and that alone ends it: the gamemode is not asked
// and nobody receives the text.
TEST_F(PlayerRpcsTest, DropsAChatLineThatAFilterScriptRefusesOrFromAClientNotReady) {
  StartWith(1, 0);
  GameClient& sender = Join("127.0.0.2");
  GameClient& other = Join("127.0.0.3");
  Send(sender, PlayerTextRpc, Text8("hi"));
  EXPECT_THAT(Printed(), ElementsAre("fs OnPlayerText 0 hi"));

  // The sender is still a joined player, but his connection no longer counts as ready. The line
  // must be dropped before any script hears it, hence no "fs" line this time.
  game_->Net().GetConnectionRecord(sender.Address())->authState = AuthState::None;
  Send(sender, PlayerTextRpc, Text8("hi"));
  EXPECT_THAT(Printed(), IsEmpty());
  Sync(other);
  EXPECT_THAT(Received(other, PlayerTextRpc), IsEmpty());
}

TEST_F(PlayerRpcsTest, SendsTheLineAsAFilterScriptShortenedItWhenNoGameModeRuns) {
  ScriptBuilder cutting;
  // Writes 0 into element 2 of the text the script was given, which ends "hello" after "he". The
  // relayed line must then carry length 2, measured after the scripts ran and not taken from the
  // client's payload.
  cutting.Public("OnPlayerText").SetElement(TextParam(1), 2, 0).Return(1);
  StartGame(nullptr, {cutting});
  GameClient& sender = Join("127.0.0.2");
  GameClient& other = Join("127.0.0.3");
  // With no gamemode host the game sends the line out itself. The filterscript still runs, which
  // is how the shortened text gets there.
  game_->EndGameMode();
  ASSERT_EQ(game_->Scripts()->GameModeHost(), nullptr);
  sender.SendRpc(PlayerTextRpc, net::BitStream(Text8("hello")));
  // Waits for the line itself, as it is the only thing expected to arrive between gamemodes.
  const std::optional<ReceivedRpc> line = other.AwaitRpc(PlayerTextRpc);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->payload, (Bytes{0, 0, 2, 'h', 'e'}));
}

// Both hosts return 0, so the command passes from the filterscript to the gamemode and is then
// answered with the error message, to the sender.
TEST_F(PlayerRpcsTest, AnswersACommandThatNoScriptTook) {
  StartWith(0, 0);
  GameClient& sender = Join("127.0.0.2");
  Send(sender, CommandTextRpc, Command("/x"));
  EXPECT_THAT(Printed(), ElementsAre("fs OnPlayerCommandText 0 /x", "gm OnPlayerCommandText 0 /x"));
  EXPECT_THAT(PayloadsOf(Received(sender, SendClientMessageRpc)),
              ElementsAre(ClientMessage(0xFFFFFFFF, "SERVER: Unknown command.")));

  // Too short, shorter than its length, or left too short by the sanitiser: dropped unanswered.
  for (const Bytes& payload :
       {Command("/"), Bytes{2, 0, 0, 0, '/'}, Command("{FF0000}/"), Bytes{1, 1, 0, 0, '/', 'x'}}) {
    // "{FF0000}/" loses its colour code and shrinks to a single character, which is below the
    // minimum just as "/" is. The last payload has the length 1, 1, 0, 0, or 257: reading only its
    // first byte would wrongly find a complete text.
    Send(sender, CommandTextRpc, payload);
  }
  EXPECT_THAT(Printed(), IsEmpty());
  EXPECT_THAT(Received(sender, SendClientMessageRpc), IsEmpty());
}

// A filterscript that returns 1 has taken the command. The gamemode is not called, and the sender
// gets no message about an unknown command.
TEST_F(PlayerRpcsTest, LetsTheFilterScriptsTakeACommandBeforeTheGameMode) {
  StartWith(0, 1);
  GameClient& sender = Join("127.0.0.2");
  Send(sender, CommandTextRpc, Command("/help"));
  EXPECT_THAT(Printed(), ElementsAre("fs OnPlayerCommandText 0 /help"));
  EXPECT_THAT(Received(sender, SendClientMessageRpc), IsEmpty());

  // Between gamemodes nothing is served.
  game_->EndGameMode();
  Send(sender, CommandTextRpc, Command("/help"), &sender);
  EXPECT_THAT(Printed(), IsEmpty());
}

TEST_F(PlayerRpcsTest, AnswersAClassRequestWithTheSpawnInformationTheScriptsLeft) {
  ScriptBuilder gameMode;
  // The result is wider than the byte it is sent in: 1234 in hexadecimal must arrive as 34, the
  // first byte of the reply.
  gameMode.Public("OnPlayerRequestClass").PrintParams("dd", "gm ").Return(0x1234);
  ScriptBuilder skinning;
  // Changes the skin while the event runs. The reply must hold 77 and not the 5 of the class, so
  // the class has to be copied to the player before the scripts are called and the reply built
  // after them.
  skinning.Public("OnPlayerRequestClass").Call("SetSpawnSkin", Param(0), 77).Return(1);
  StartGame(&gameMode, {skinning});
  GameClient& client = Join("127.0.0.2");
  SpawnInfo spawn;
  spawn.team = 2;
  spawn.skin = 5;
  spawn.position = {1, 2, 3};
  spawn.weapons[0] = 24;
  spawn.ammunition[0] = 100;
  // Fills the class list so that index 318 exists, then puts the class under test there. The
  // request names it as 3E 01.
  for (int count = 0; count < kClassCapacity; ++count) game_->AddPlayerClass(SpawnInfo{});
  game_->classes[318] = spawn;

  Send(client, PlayerRequestClassRpc, Bytes{0x3E, 0x01, 0, 0});
  EXPECT_THAT(Printed(), ElementsAre("gm OnPlayerRequestClass 0 318"));
  EXPECT_TRUE(PlayerOf(client).spawnInfoSet);
  // The layout is the result, the team, the skin in four bytes, one byte of 0, the position as
  // three floats, the rotation as one, three weapons and three ammunition counts: 1 + 1 + 4 + 1 +
  // 12 + 4 + 12 + 12 = 47 bytes. Weapon 24 stands at byte 23 and its ammunition 100 at byte 35.
  const Bytes expected{0x34, 2,    77,   0,   0, 0, 0, 0,  0, 0x80, 0x3F, 0, 0, 0, 0x40, 0,
                       0,    0x40, 0x40, 0,   0, 0, 0, 24, 0, 0,    0,    0, 0, 0, 0,    0,
                       0,    0,    0,    100, 0, 0, 0, 0,  0, 0,    0,    0, 0, 0, 0};
  EXPECT_THAT(PayloadsOf(Received(client, PlayerRequestClassRpc)), ElementsAre(expected));

  // Index 319 gets no answer at all.
  Send(client, PlayerRequestClassRpc, Bytes{0x3F, 0x01, 0, 0});
  // One byte short of a 32-bit class index, so it is dropped even though the bytes present would
  // spell 318.
  Send(client, PlayerRequestClassRpc, Bytes{0x3E, 0x01, 0});
  EXPECT_THAT(Printed(), IsEmpty());
  EXPECT_THAT(Received(client, PlayerRequestClassRpc), IsEmpty());
}

TEST_F(PlayerRpcsTest, AnswersAClassRequestUnchangedWhenNoClassWasAdded) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  // With an empty class list there is nothing to copy, so the reply carries whatever the player
  // already had. A skin of 9 makes that visible, and spawnInfoSet must stay false.
  PlayerOf(client).spawnInfo.skin = 9;
  Send(client, PlayerRequestClassRpc, Bytes{0, 0, 0, 0});
  EXPECT_THAT(Printed(), ElementsAre("fs OnPlayerRequestClass 0 0", "gm OnPlayerRequestClass 0 0"));
  const std::vector<ReceivedRpc> replies = Received(client, PlayerRequestClassRpc);
  ASSERT_EQ(replies.size(), 1u);
  const Bytes& reply = replies[0].payload;
  ASSERT_EQ(reply.size(), 47u);
  EXPECT_EQ(reply[0], 1);
  EXPECT_EQ(Bytes(reply.begin() + 2, reply.begin() + 6), (Bytes{9, 0, 0, 0}));
  EXPECT_FALSE(PlayerOf(client).spawnInfoSet);
}

// The filterscript returns 0, so the gamemode is not asked. The client still gets a reply, a
// single 0, and the flag that PlayerSpawnRpc depends on stays off.
TEST_F(PlayerRpcsTest, GrantsASpawnOnlyWhenBothHostsAllowIt) {
  StartWith(1, 0);
  GameClient& client = Join("127.0.0.2");
  Send(client, PlayerRequestSpawnRpc);
  EXPECT_THAT(Printed(), ElementsAre("fs OnPlayerRequestSpawn 0"));
  EXPECT_THAT(PayloadsOf(Received(client, PlayerRequestSpawnRpc)), ElementsAre(Bytes{0}));
  EXPECT_FALSE(PlayerOf(client).spawnAllowed);
}

// The reply and the flag belong together: a client told 1 will go on to spawn, and without
// spawnAllowed that spawn would count as unasked.
TEST_F(PlayerRpcsTest, SetsTheSpawnFlagWhenTheScriptsAllowASpawn) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  Send(client, PlayerRequestSpawnRpc);
  EXPECT_THAT(Printed(), ElementsAre("fs OnPlayerRequestSpawn 0", "gm OnPlayerRequestSpawn 0"));
  EXPECT_THAT(PayloadsOf(Received(client, PlayerRequestSpawnRpc)), ElementsAre(Bytes{1}));
  EXPECT_TRUE(PlayerOf(client).spawnAllowed);
}

TEST_F(PlayerRpcsTest, SpawnsAPlayerWhoseSpawnWasGranted) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  Player& player = PlayerOf(client);
  player.spawnInfoSet = true;
  // Skin 320 is one past the highest accepted, 319. The refusal costs the player nothing else: he
  // is still connected, and the same grant serves for the second attempt below.
  player.spawnInfo.skin = 320;
  player.spawnAllowed = true;
  Send(client, PlayerSpawnRpc);
  EXPECT_THAT(Printed(), IsEmpty());

  player.spawnInfo.skin = 319;
  Send(client, PlayerSpawnRpc);
  EXPECT_THAT(Printed(), ElementsAre("fs OnPlayerSpawn 0", "gm OnPlayerSpawn 0"));

  // A bot needs no granted request.
  GameClient& bot = Join("127.0.0.3", /*npc=*/true);
  // The bot has its spawn information, but spawnAllowed is deliberately not set. An ordinary
  // player in this state is banned, as the next test shows, so the last check makes sure that the
  // bot's address is not.
  PlayerOf(bot).spawnInfoSet = true;
  Send(bot, PlayerSpawnRpc);
  EXPECT_THAT(Printed(), ElementsAre("fs OnPlayerSpawn 1", "gm OnPlayerSpawn 1"));
  EXPECT_FALSE(game_->Net().IsBanned("127.0.0.3"));
}

TEST_F(PlayerRpcsTest, BansAndKicksAPlayerWhoSpawnsUnasked) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  GameClient& other = Join("127.0.0.3");
  // Only the grant is missing, which makes this the unasked case and not one of a player without
  // spawn information.
  PlayerOf(client).spawnInfoSet = true;
  // The sender is removed by his own call, so a client who stays connected is passed along as
  // well.
  Send(client, PlayerSpawnRpc, net::BitStream{}, &other);
  EXPECT_THAT(Printed(), IsEmpty());
  EXPECT_FALSE(game_->playerPool->IsConnected(IdOf(client)));
  EXPECT_TRUE(game_->Net().IsBanned("127.0.0.2"));
  EXPECT_FALSE(game_->Net().IsBanned("127.0.0.3"));
}

TEST_F(PlayerRpcsTest, PassesADeathOnToThePlayer) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  // The weapon comes first in one byte, then the killer in 16 bits, while the event prints the
  // killer first. 65535 is passed on as it is, and a report without its last byte is dropped.
  Send(client, PlayerDeathRpc, Bytes{49, 0xFF, 0xFF});
  EXPECT_THAT(Printed(), ElementsAre("fs OnPlayerDeath 0 65535 49", "gm OnPlayerDeath 0 65535 49"));
  Send(client, PlayerDeathRpc, Bytes{49, 0xFF});
  EXPECT_THAT(Printed(), IsEmpty());
}

// The hosts print an event only for a vehicle in the pool, here id 1. Entering tolerates a missing
// passenger byte, but neither call tolerates an incomplete id.
TEST_F(PlayerRpcsTest, EntersAndLeavesOnlyVehiclesThatExist) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  const VehicleIndex vehicle = game_->vehiclePool->Create(400, {0, 0, 3}, 0, 1, 1, -1);
  ASSERT_EQ(vehicle, 1);
  // Id 0, a free id and a report too short for its id: nothing.
  for (const Bytes& payload : {Bytes{0, 0, 0}, Bytes{7, 0, 1}, Bytes{1}}) {
    Send(client, PlayerEnterVehicleRpc, payload);
  }
  EXPECT_THAT(Printed(), IsEmpty());
  // Without its passenger byte the report is the driver's.
  Send(client, PlayerEnterVehicleRpc, Bytes{1, 0});
  EXPECT_THAT(Printed(),
              ElementsAre("fs OnPlayerEnterVehicle 0 1 0", "gm OnPlayerEnterVehicle 0 1 0"));
  Send(client, PlayerExitVehicleRpc, Bytes{1, 0});
  EXPECT_THAT(Printed(), ElementsAre("fs OnPlayerExitVehicle 0 1", "gm OnPlayerExitVehicle 0 1"));
  Send(client, PlayerExitVehicleRpc, Bytes{1});
  EXPECT_THAT(Printed(), IsEmpty());
}

// An id that merely names no vehicle, such as 7 in the test above, is ignored; 65535 costs the
// player his connection, whether he enters or leaves. No event is raised for either.
TEST_F(PlayerRpcsTest, KicksForVehicle65535) {
  StartWith(1, 1);
  GameClient& entering = Join("127.0.0.2");
  GameClient& leaving = Join("127.0.0.3");
  GameClient& other = Join("127.0.0.4");
  Send(entering, PlayerEnterVehicleRpc, Bytes{0xFF, 0xFF, 0}, &other);
  Send(leaving, PlayerExitVehicleRpc, Bytes{0xFF, 0xFF}, &other);
  EXPECT_FALSE(game_->playerPool->IsConnected(IdOf(entering)));
  EXPECT_FALSE(game_->playerPool->IsConnected(IdOf(leaving)));
  EXPECT_THAT(Printed(), IsEmpty());
}

TEST_F(PlayerRpcsTest, TakesVehicleDamageFromItsDriverAlone) {
  StartWith(1, 1);
  GameClient& driver = Join("127.0.0.2");
  GameClient& passenger = Join("127.0.0.3");
  const VehicleIndex id = game_->vehiclePool->Create(400, {0, 0, 3}, 0, 1, 1, -1);
  Vehicle& vehicle = *game_->vehiclePool->Get(id);
  vehicle.driver = IdOf(driver);
  // Makes the passenger somebody who sees the vehicle. That has two uses: his own report must be
  // refused although he sees it, and the driver's report must later be relayed to him.
  PlayerOf(passenger).AddStreamedVehicle(id);
  // Twelve bytes: the vehicle id, two 32-bit damage values and two single bytes. Read from the low
  // byte up, 11 22 33 44 becomes 44332211 in damageA.
  const Bytes damage{1, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x09, 0x0A};
  Send(passenger, VehicleDamageRpc, damage);
  EXPECT_THAT(Printed(), IsEmpty());
  // With its last byte missing, the report is refused even from the driver.
  Send(driver, VehicleDamageRpc, Bytes(damage.begin(), damage.end() - 1));
  EXPECT_THAT(Printed(), IsEmpty());
  Send(driver, VehicleDamageRpc, damage);
  EXPECT_THAT(Printed(), ElementsAre("fs OnVehicleDamageStatusUpdate 1 0",
                                     "gm OnVehicleDamageStatusUpdate 1 0"));
  EXPECT_EQ(vehicle.damageA, 0x44332211u);
  EXPECT_EQ(vehicle.damageB, 0x88776655u);
  // The others who see it are told, in the same form.
  EXPECT_THAT(PayloadsOf(Received(passenger, VehicleDamageRpc)), ElementsAre(damage));
  // The driver already knows the damage he reported and must not get it back.
  EXPECT_THAT(Received(driver, VehicleDamageRpc), IsEmpty());
}

TEST_F(PlayerRpcsTest, AppliesAModificationOnlyToTheSendersOwnVehicle) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  const VehicleIndex id = game_->vehiclePool->Create(560, {0, 0, 3}, 0, 1, 1, -1);
  Player& player = PlayerOf(client);
  // Seeing the vehicle is not enough for a modification; the first attempt fails because
  // player.vehicle does not name it yet.
  player.AddStreamedVehicle(id);
  // Four 32-bit numbers: the vehicle, the paintjob 2, a 0, and last the kind of event, where 1
  // stands for a paintjob.
  const Bytes paintjob{static_cast<uint8_t>(id), 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  Send(client, VehicleModEventRpc, paintjob);
  EXPECT_THAT(Printed(), IsEmpty());

  player.vehicle = id;
  Bytes unknown = paintjob;
  // Kind 5 is none that the game handles, so nothing is printed although the sender is now in the
  // vehicle.
  unknown[12] = 5;
  Send(client, VehicleModEventRpc, unknown);
  EXPECT_THAT(Printed(), IsEmpty());
  Send(client, VehicleModEventRpc, paintjob);
  EXPECT_THAT(Printed(), ElementsAre("gm OnVehiclePaintjob 0 1 2", "fs OnVehiclePaintjob 0 1 2"));
}

// Whoever has the vehicle streamed in may report it dead, without driving it or sitting in it, and
// is then recorded as its killer. Before that the same report changes nothing.
TEST_F(PlayerRpcsTest, MarksAVehicleDeadForWhoeverSeesIt) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  const VehicleIndex id = game_->vehiclePool->Create(400, {0, 0, 3}, 0, 1, 1, -1);
  Vehicle& vehicle = *game_->vehiclePool->Get(id);
  Send(client, VehicleDeathReportRpc, Bytes{static_cast<uint8_t>(id), 0});
  EXPECT_FALSE(vehicle.dead);

  PlayerOf(client).AddStreamedVehicle(id);
  Send(client, VehicleDeathReportRpc, Bytes{static_cast<uint8_t>(id), 0});
  EXPECT_TRUE(vehicle.dead);
  EXPECT_EQ(vehicle.killer, IdOf(client));
}

TEST_F(PlayerRpcsTest, TellsTheGameModeFirstOfInteriorsAndScriptCash) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  // The event carries the new interior and then the old one, so the old value must be read before
  // the player's field is overwritten. Starting from 3 keeps the two apart.
  PlayerOf(client).interior = 3;
  Send(client, InteriorChangeRpc, Bytes{5});
  EXPECT_THAT(Printed(),
              ElementsAre("gm OnPlayerInteriorChange 0 5 3", "fs OnPlayerInteriorChange 0 5 3"));
  EXPECT_EQ(PlayerOf(client).interior, 5);
  // Two signed 32-bit numbers, -1 and 7. The second call lacks one byte and adds no lines.
  Send(client, ScriptCashRpc, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0});
  Send(client, ScriptCashRpc, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0});
  EXPECT_THAT(Printed(), ElementsAre("gm OnScriptCash 0 -1 7", "fs OnScriptCash 0 -1 7"));
}

TEST_F(PlayerRpcsTest, PassesDamageOnByItsDirection) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  // One bit of direction, then the other id and three values, none of them aligned.
  const auto damage = [](bool taken, int bits = 113) {
    net::BitStream payload;
    payload.Write(taken);
    payload.Write<uint16_t>(999);
    payload.Write<int32_t>(-1);
    payload.Write<int32_t>(24);
    payload.Write<int32_t>(3);
    payload.SetBitsUsed(bits);
    return payload;
  };
  Send(client, DamageRpc, damage(true));
  Send(client, DamageRpc, damage(false));
  Send(client, DamageRpc, damage(true, 112));
  // The same layout goes to another RPC and raises the event for actors instead. The filterscript
  // returns 1, and the gamemode still hears these three damage events.
  net::BitStream actor = damage(false);
  Send(client, ActorDamageRpc, actor);
  EXPECT_THAT(
      Printed(),
      ElementsAre("fs OnPlayerTakeDamage 0 999 -1 24 3", "gm OnPlayerTakeDamage 0 999 -1 24 3",
                  "fs OnPlayerGiveDamage 0 999 -1 24 3", "gm OnPlayerGiveDamage 0 999 -1 24 3",
                  "fs OnPlayerGiveDamageActor 0 999 -1 24 3",
                  "gm OnPlayerGiveDamageActor 0 999 -1 24 3"));
}

// The payloads are complete, so the refusals come from the sender not having joined. Vehicle 65535
// is chosen because it would get a player kicked; the last check shows that the stranger keeps his
// connection.
TEST_F(PlayerRpcsTest, IgnoresEveryActionOfAClientWhoHasNotJoined) {
  StartWith(1, 1);
  GameClient& player = Join("127.0.0.2");
  GameClient& stranger = ConnectOnly("127.0.0.3");
  const std::pair<RpcId, Bytes> calls[] = {
      {PlayerTextRpc, Text8("hi")},
      {CommandTextRpc, Command("/x")},
      {PlayerRequestClassRpc, {0, 0, 0, 0}},
      {PlayerRequestSpawnRpc, {}},
      {PlayerSpawnRpc, {}},
      {PlayerDeathRpc, {0, 0, 0}},
      {InteriorChangeRpc, {1}},
      {ScriptCashRpc, {0, 0, 0, 0, 0, 0, 0, 0}},
      {PlayerEnterVehicleRpc, {0xFF, 0xFF, 0}},
  };
  for (const auto& [id, payload] : calls) stranger.SendRpc(id, net::BitStream(payload));
  Sync(player);
  EXPECT_THAT(Printed(), IsEmpty());
  for (const RpcId reply : {PlayerRequestClassRpc, PlayerRequestSpawnRpc, SendClientMessageRpc}) {
    EXPECT_THAT(Received(stranger, reply), IsEmpty()) << int{reply};
  }
  EXPECT_EQ(stranger.State(), ClientState::Connected);
}

TEST_F(PlayerRpcsTest, SendsNothingForAPlayerWhomAScriptRemovedInTheEvent) {
  ScriptBuilder removing;
  // The script removes the player while his own call is still being handled. Whatever the game
  // does after the event must first check that he is still there.
  for (const char* event :
       {"OnPlayerRequestClass", "OnPlayerRequestSpawn", "OnPlayerCommandText", "OnPlayerText"}) {
    // A command must reach the gamemode, which would answer it; a chat line must pass.
    removing.Public(event)
        .Call("RemovePlayer", Param(0))
        .Return(std::string_view(event) == "OnPlayerCommandText" ? 0 : 1);
  }
  StartGame(nullptr, {removing});
  GameClient& other = Join("127.0.0.2");
  const std::pair<RpcId, Bytes> calls[] = {{PlayerRequestClassRpc, {0, 0, 0, 0}},
                                           {PlayerRequestSpawnRpc, {}},
                                           {CommandTextRpc, Command("/x")},
                                           {PlayerTextRpc, Text8("hi")}};
  std::vector<GameClient*> clients;
  // One client for each call, because each of them loses his player. They join before the calls
  // begin, while the gamemode is still running.
  for (int index = 0; index < 4; ++index) {
    clients.push_back(&Join(("127.0.1." + std::to_string(index + 1)).c_str()));
  }
  for (int index = 0; index < 4; ++index) {
    const auto& [id, payload] = calls[index];
    // The chat line has to stay last in the list: it ends the gamemode, and the three calls before
    // it need one.
    GameClient& client = *clients[index];
    // A line is relayed by the player himself only when no gamemode runs.
    if (id == PlayerTextRpc) game_->EndGameMode();
    // The sender is gone after his call, so the client who remains is passed along here too.
    Send(client, id, payload, &other);
    EXPECT_FALSE(game_->playerPool->IsConnected(IdOf(client))) << int{id};
    EXPECT_THAT(Received(client, id), IsEmpty()) << int{id};
    // Guards the command case, where the game would otherwise send its answer about an unknown
    // command under this id and not under that of the request.
    EXPECT_THAT(Received(client, SendClientMessageRpc), IsEmpty()) << int{id};
  }
  // Had the line gone out, it would be there before the answer to this.
  game_->StartGameMode(false);
  Sync(other);
  EXPECT_THAT(Received(other, PlayerTextRpc), IsEmpty());
}

}  // namespace
