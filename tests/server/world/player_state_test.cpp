// A player's state, spawn, attachments and the recording of his reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "server/game_server.h"
#include "server/world/pickup_pool.h"
#include "server/world/player.h"
#include "server/world/player_pool.h"
#include "server/world/weapon_names.h"
#include "support/base/manual_clock.h"
#include "support/world/game_fixture.h"
#include "tests/server/world/player_scene_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks what a player's own operations write, send and report. The recording tests need no
// client: a lone Player writes files, timed by a manual clock, and the bytes of the files are
// compared. The state tests join two real clients, the player acted on and a second who has him
// streamed in, and compare the events that the scripts noted and the payloads that each client
// received. Expected payloads are put together by hand from the byte helpers, of which Le copies a
// value as it lies in memory and so counts on a little-endian machine. Reading payloads takes them
// out, which the tests also use to drop what their setup sent.
template <typename T>
Bytes Le(T value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The bytes after one leading bit, as a bit stream packs them.
Bytes AfterBit(bool bit, const Bytes& bytes) {
  Bytes packed;
  // The carry holds the bits that did not fit into the byte before, already moved to the top. With
  // the bit set, the single byte 0x01 first gives 0x80 | 0x00, then carries 0x80, so the result is
  // 0x80, 0x80.
  uint8_t carry = bit ? 0x80 : 0;
  for (const uint8_t byte : bytes) {
    packed.push_back(static_cast<uint8_t>(carry | byte >> 1));
    carry = static_cast<uint8_t>(byte << 7);
  }
  // One bit on top of whole bytes needs a further byte, whose lower seven bits are zero. The
  // result is therefore one byte longer than the input, even when that is empty.
  packed.push_back(carry);
  return packed;
}

// Packed records are made from bytes: constructing their vectors at odd addresses is undefined.
template <typename Record>
Record FromBytes(uint8_t first = 0, uint8_t step = 0) {
  std::array<uint8_t, sizeof(Record)> bytes{};
  // The sum is cut to eight bits, so it wraps: from 250 in steps of 1, the byte at index 6 is 0.
  // With the default arguments the whole record is zero.
  for (size_t index = 0; index < bytes.size(); ++index) bytes[index] = first + step * index;
  // The cast compiles only if the array is exactly as large as the record and the record can be
  // copied as plain bytes.
  return std::bit_cast<Record>(bytes);
}

// Neighbouring bytes differ, so a report that is written shifted, cut short or in another order
// cannot pass the comparison.
template <typename Report>
Report NumberedReport(uint8_t first) {
  return FromBytes<Report>(first, 1);
}

template <typename Report>
Bytes BytesOf(const Report& report) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&report);
  return Bytes(bytes, bytes + sizeof report);
}

// A part may be written as a bare list: {7, 0} is two bytes, and {4} is one byte of value 4, not
// four zero bytes, as a vector in braces prefers its list of elements.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class RecordingTest : public GameFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeGame().IsReady());
    // StartRecording does not make this folder itself: one of the tests removes it and expects the
    // start to fail.
    std::filesystem::create_directory("scriptfiles");
    // The player is built on the game but entered in no pool, so he has no connection, and the
    // recording has to work without one.
    player_ = std::make_unique<Player>(*game_);
  }

  Bytes FileBytes(const std::string& name) const {
    const std::string contents = folder_.Read("scriptfiles/" + name);
    return Bytes(contents.begin(), contents.end());
  }

  ManualClock clock_;
  // Built on the game that the base class holds. Members of the derived class are destroyed before
  // those of its base, so the player goes first.
  std::unique_ptr<Player> player_;
};

// The header is two 32-bit numbers, low byte first: 0x3E8, which is 1000, and the recording type,
// 2 on foot and 1 for a driver.
const Bytes kOnFootHeader{0xE8, 0x03, 0, 0, 2, 0, 0, 0};
const Bytes kDriverHeader{0xE8, 0x03, 0, 0, 1, 0, 0, 0};

TEST_F(RecordingTest, WritesTheHeaderThenEachReportOfItsKindBehindItsTime) {
  // The two reports start at different numbers, so one written in place of the other would show in
  // the file.
  const auto onFoot = NumberedReport<OnFootReport>(1);
  const auto driver = NumberedReport<DriverReport>(100);

  // The separators and dots go, so the file stays in the folder.
  ASSERT_TRUE(player_->StartRecording(RecordingType::OnFoot, "../logs/x.y"));
  EXPECT_EQ(player_->recordingType, RecordingType::OnFoot);
  clock_.AdvanceMs(250);
  player_->RecordReport(onFoot);
  player_->RecordReport(driver);
  // 65,536 on top of 250 makes 65,786, written as FA 00 01 00. A time kept in 16 bits would come
  // out as 250 again.
  clock_.AdvanceMs(0x10000);
  player_->RecordReport(onFoot);
  player_->StopRecording();
  // The recording has ended, so this report must leave the file with its two entries.
  player_->RecordReport(onFoot);

  EXPECT_EQ(
      FileBytes("logsxy.rec"),
      Concat({kOnFootHeader, {0xFA, 0, 0, 0}, BytesOf(onFoot), {0xFA, 0, 1, 0}, BytesOf(onFoot)}));
  EXPECT_EQ(player_->recordingType, RecordingType::None);

  // A new recording ends the one in progress and truncates its own file.
  ASSERT_TRUE(player_->StartRecording(RecordingType::OnFoot, "drive"));
  player_->RecordReport(onFoot);
  ASSERT_TRUE(player_->StartRecording(RecordingType::Driver, "drive"));
  // The entry below is stamped 3, so time counts from the latest start and not from that of the
  // recording it ended.
  clock_.AdvanceMs(3);
  player_->RecordReport(onFoot);
  player_->RecordReport(driver);
  player_->StopRecording();
  EXPECT_EQ(FileBytes("drive.rec"), Concat({kDriverHeader, {3, 0, 0, 0}, BytesOf(driver)}));
}

TEST_F(RecordingTest, AnUnknownTypeWritesTheHeaderAlone) {
  // The type 3 is accepted and written to the header, but neither kind of report belongs to it, so
  // both calls below add nothing.
  ASSERT_TRUE(player_->StartRecording(static_cast<RecordingType>(3), "odd"));
  player_->RecordReport(NumberedReport<OnFootReport>(0));
  player_->RecordReport(NumberedReport<DriverReport>(0));
  player_->StopRecording();
  EXPECT_EQ(FileBytes("odd.rec"), (Bytes{0xE8, 0x03, 0, 0, 3, 0, 0, 0}));
}

TEST_F(RecordingTest, RefusesANameThatIsEmptyOnceStripped) {
  for (const char* name : {"", ".", "./\\..", "//"}) {
    EXPECT_FALSE(player_->StartRecording(RecordingType::OnFoot, name)) << name;
    EXPECT_EQ(player_->recordingType, RecordingType::None) << name;
  }
  // Had a stripped name been let through, the file would consist of the extension alone.
  EXPECT_FALSE(std::filesystem::exists("scriptfiles/.rec"));

  // The same characters do no harm inside a name that has others: they drop out, and a.b\c/d
  // becomes abcd.
  ASSERT_TRUE(player_->StartRecording(RecordingType::OnFoot, "a.b\\c/d"));
  EXPECT_TRUE(std::filesystem::exists("scriptfiles/abcd.rec"));
}

TEST_F(RecordingTest, AFailedWriteLeavesNoRecordingInProgress) {
  // Without the folder the file cannot be made.
  std::filesystem::remove("scriptfiles");
  EXPECT_FALSE(player_->StartRecording(RecordingType::OnFoot, "lost"));
  EXPECT_EQ(player_->recordingType, RecordingType::None);

  // A device that takes no byte fails the header.
  std::filesystem::create_directory("scriptfiles");
  // On Linux /dev/full can be opened for writing, but every write to it fails as if the disk were
  // full. The start can thus report failure only if it gets the header out and checks the result
  // before it returns.
  std::filesystem::create_symlink("/dev/full", "scriptfiles/full.rec");
  EXPECT_FALSE(player_->StartRecording(RecordingType::OnFoot, "full"));
  EXPECT_EQ(player_->recordingType, RecordingType::None);

  // A file that may not grow past its header stops the recording at the first entry.
  ASSERT_TRUE(player_->StartRecording(RecordingType::Driver, "small"));
  // Writing past the size limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with an error instead, and that is the case under test.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  // The file already has the eight bytes of its header, so not one more is allowed. Only the soft
  // limit is lowered, which lets the process raise it again afterwards.
  small.rlim_cur = kDriverHeader.size();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  player_->RecordReport(NumberedReport<DriverReport>(0));
  // The limit holds for the whole process, so the result is kept aside and checked only once the
  // old limit is back. A failure message written to a file could otherwise run into it too.
  const RecordingType after = player_->recordingType;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  EXPECT_EQ(after, RecordingType::None);
  EXPECT_EQ(FileBytes("small.rec"), kDriverHeader);
}

class PlayerStateTest : public PlayerSceneTest {
 protected:
  // A gamemode that prints the events of this file's operations, and removes the player inside
  // those named.
  void StartState(std::initializer_list<const char*> removeIn = {}) {
    ScriptBuilder script;
    // The number beside each name says how many of the event's parameters are noted, the player's
    // id being the first.
    const std::pair<const char*, int> events[] = {{"OnPlayerStateChange", 3},
                                                  {"OnPlayerDeath", 3},
                                                  {"OnPlayerEnterVehicle", 3},
                                                  {"OnPlayerExitVehicle", 2},
                                                  {"OnEnterExitModShop", 3}};
    for (const auto& [name, count] : events) {
      // Note appends the values to this text, so a death reads "gm OnPlayerDeath 0 1 31": the
      // victim, the killer and the weapon.
      const std::string text = "gm " + std::string(name);
      script.Public(name);
      if (count == 2) script.Call("Note", text, Param(0), Param(1));
      if (count == 3) script.Call("Note", text, Param(0), Param(1), Param(2));
      for (const char* removing : removeIn) {
        // The view makes this a comparison of text, as two plain pointers would be compared by
        // address. The call comes after Note, so an event is noted even when it removes its
        // player.
        if (std::string_view(removing) == name) script.Call("RemovePlayer", Param(0));
      }
      script.Return(1);
    }
    StartGame(script);
  }

  // Two joined players; the second has the first streamed in.
  void JoinTwo() {
    first_ = &Join("127.0.0.2");
    second_ = &Join("127.0.0.3");
    // The flag goes one way only. What is sent to the first player's streamers reaches the second
    // client, while the first receives just what is meant for himself.
    PlayerOf(*second_).AddStreamedPlayer(IdOf(*first_));
  }

  static AttachedObjectSlot Attachment() {
    // Starting from zero bytes gives the fields not set below a known value, which matters because
    // the whole record is compared byte by byte.
    auto record = FromBytes<AttachedObjectSlot>();
    record.model = 0x12345678;
    record.bone = 2;
    record.offset.x = 1;
    record.offset.y = 2;
    record.offset.z = 3;
    record.scale.z = 1;
    record.colour1 = 0xFF0000FF;
    return record;
  }

  Player& First() { return PlayerOf(*first_); }
  PlayerIndex FirstId() const { return IdOf(*first_); }
  std::string Id(const GameClient* client) const { return std::to_string(IdOf(*client)); }

  // JoinTwo sets both pointers, and First, FirstId and Id follow them unchecked, so it has to run
  // before these are used. The clients themselves belong to the fixture.
  GameClient* first_ = nullptr;
  GameClient* second_ = nullptr;
};

TEST_F(PlayerStateTest, SpawnsOnlyWithSpawnInfoAndDropsEveryAttachment) {
  StartState();
  JoinTwo();
  Player& player = First();
  player.SetAttachedObject(0, Attachment());
  player.SetAttachedObject(3, Attachment());
  player.vehicle = 12;
  player.controllable = false;
  // Takes out what setting the two attachments sent, so that the checks at the end see only the
  // messages of the spawn.
  PayloadsSoFar(*first_, SetPlayerAttachedObjectRpc);
  PayloadsSoFar(*second_, SetPlayerAttachedObjectRpc);

  // No spawn info has been stored yet, so this call must leave the state and the attachments
  // alone.
  player.DoSpawn();
  EXPECT_EQ(player.State(), PlayerState::None);
  EXPECT_TRUE(player.IsAttachedObjectSlotUsed(0));

  auto info = FromBytes<SpawnInfo>();
  info.team = 2;
  info.skin = 7;
  info.position.x = 5;
  info.position.y = 6;
  info.position.z = 7;
  player.StoreSpawnInfo(info);
  player.DoSpawn();
  EXPECT_EQ(player.State(), PlayerState::Spawned);
  EXPECT_EQ(player.Position(), (Vector3{5, 6, 7}));
  EXPECT_EQ(player.onFootReport.position, (Vector3{5, 6, 7}));
  EXPECT_EQ(player.vehicle, 0);
  EXPECT_TRUE(player.controllable);
  EXPECT_FALSE(player.IsAttachedObjectSlotUsed(0));
  EXPECT_FALSE(player.IsAttachedObjectSlotUsed(3));
  // The new state, 8, comes before the old one, 0. A single line also shows that the first DoSpawn
  // raised no event.
  EXPECT_THAT(Printed(), ElementsAre("gm OnPlayerStateChange " + Id(first_) + " 8 0"));

  // He is dropped by those who saw him before his attachments go, so only he hears of them.
  const Bytes id = Le<uint16_t>(FirstId());
  // A removal is the player's id, the slot in 32 bits and a bit that is not set, which fills the
  // last byte with 0. No record follows.
  EXPECT_THAT(PayloadsSoFar(*first_, SetPlayerAttachedObjectRpc),
              ElementsAre(Concat({id, {0, 0, 0, 0, 0}}), Concat({id, {3, 0, 0, 0, 0}})));
  EXPECT_THAT(PayloadsSoFar(*second_, SetPlayerAttachedObjectRpc), IsEmpty());
  EXPECT_THAT(PayloadsSoFar(*second_, StreamOutPlayerRpc), ElementsAre(id));
  EXPECT_FALSE(PlayerOf(*second_).streamedPlayers.Has(FirstId()));
}

TEST_F(PlayerStateTest, SendsAttachmentsToHisStreamersAndHimself) {
  StartState();
  JoinTwo();
  Player& player = First();
  const Bytes id = Le<uint16_t>(FirstId());
  const AttachedObjectSlot record = Attachment();
  // For a slot in use the bit is set and the record follows at once, so all its bytes are shifted
  // by one bit.
  const Bytes set = Concat({id, {2, 0, 0, 0}, AfterBit(true, BytesOf(record))});

  player.SetAttachedObject(2, record);
  EXPECT_TRUE(player.IsAttachedObjectSlotUsed(2));
  EXPECT_THAT(PayloadsSoFar(*second_, SetPlayerAttachedObjectRpc), ElementsAre(set));
  EXPECT_THAT(PayloadsSoFar(*first_, SetPlayerAttachedObjectRpc), ElementsAre(set));

  // Slots above 9 are not there.
  player.SetAttachedObject(10, record);
  player.RemoveAttachedObject(10);
  player.SendAttachedObject(IdOf(*second_), 10);
  EXPECT_FALSE(player.IsAttachedObjectSlotUsed(10));
  EXPECT_THAT(PayloadsSoFar(*first_, SetPlayerAttachedObjectRpc), IsEmpty());
  EXPECT_THAT(PayloadsSoFar(*second_, SetPlayerAttachedObjectRpc), IsEmpty());

  // A player streamed in is told who he is, then what he wears.
  auto info = FromBytes<SpawnInfo>();
  info.team = 2;
  info.skin = 280;
  player.StoreSpawnInfo(info);
  player.SetPosition({1, 2, 3});
  player.facingAngle = 90;
  player.colour = 0xAABBCCDD;
  player.SetSkillLevel(10, 7);
  PayloadsSoFar(*first_, SetPlayerSkillLevelRpc);
  player.StreamInForPlayer(IdOf(*second_));
  Settle(*second_);
  // The unfiltered list is read because the order of two kinds of message is checked, and
  // PayloadsSoFar returns only one kind at a time.
  std::vector<ReceivedRpc>& rpcs = second_->Rpcs();
  ASSERT_EQ(rpcs.size(), 2u);
  EXPECT_EQ(rpcs[0].id, StreamInPlayerRpc);
  Bytes skills;
  // Skills 0 to 9 still have the 999 that a player starts with. Skill 10, the last, was set to 7
  // above and is appended separately.
  for (int skill = 0; skill < 10; ++skill) skills = Concat({skills, Le<uint16_t>(999)});
  EXPECT_EQ(rpcs[0].payload, Concat({id,
                                     {2},
                                     Le<int32_t>(280),
                                     Le(1.0f),
                                     Le(2.0f),
                                     Le(3.0f),
                                     Le(90.0f),
                                     Le<uint32_t>(0xAABBCCDD),
                                     {4},
                                     skills,
                                     Le<uint16_t>(7)}));
  EXPECT_EQ(rpcs[1].id, SetPlayerAttachedObjectRpc);
  EXPECT_EQ(rpcs[1].payload, set);
}

TEST_F(PlayerStateTest, SetsASkillOnlyInRangeAndTellsStreamersOnlyOfAPlayerInTheGame) {
  StartState();
  JoinTwo();
  Player& player = First();
  // Valid skills run from 0 to 10, so these are the nearest values outside on either side.
  for (const int skill : {-1, 11}) player.SetSkillLevel(skill, 5);
  EXPECT_THAT(PayloadsSoFar(*first_, SetPlayerSkillLevelRpc), IsEmpty());

  // The skill takes four bytes and the level two: 500 is 0x01F4, sent as F4 01.
  const Bytes message = Concat({Le<uint16_t>(FirstId()), {4, 0, 0, 0}, {0xF4, 0x01}});
  player.SetSkillLevel(4, 500);
  EXPECT_EQ(player.skillLevels[4], 500);
  EXPECT_THAT(PayloadsSoFar(*first_, SetPlayerSkillLevelRpc), ElementsAre(message));
  EXPECT_THAT(PayloadsSoFar(*second_, SetPlayerSkillLevelRpc), IsEmpty());
  // With state None the level was stored and sent to the player alone; once he is on foot, his
  // streamers get it too. The next call repeats the value 500 and is still sent, so an unchanged
  // level is not held back.
  player.SetState(PlayerState::OnFoot);
  player.SetSkillLevel(4, 500);
  EXPECT_THAT(PayloadsSoFar(*first_, SetPlayerSkillLevelRpc), ElementsAre(message));
  EXPECT_THAT(PayloadsSoFar(*second_, SetPlayerSkillLevelRpc), ElementsAre(message));
}

TEST_F(PlayerStateTest, DiesWithTheScriptsTheNoticeTheLogAndNoPickups) {
  StartState();
  JoinTwo();
  Player& player = First();
  player.SetState(PlayerState::OnFoot);
  const PickupIndex pickup = game_->pickupPool->Create(1240, 2, {0, 0, 0}, 0);
  player.StreamInPickup(pickup);
  const std::string victim = Id(first_);
  const std::string killer = Id(second_);

  player.Die(31, IdOf(*second_));
  EXPECT_EQ(player.State(), PlayerState::Wasted);
  // The change of state, from 1 to 7, is reported before the death, so a script that handles the
  // death finds the player already wasted.
  EXPECT_THAT(Printed(), ElementsAre("gm OnPlayerStateChange " + victim + " 7 1",
                                     "gm OnPlayerDeath " + victim + " " + killer + " 31"));
  EXPECT_THAT(PayloadsSoFar(*second_, PlayerDeathNoticeRpc), ElementsAre(Le<uint16_t>(FirstId())));
  EXPECT_THAT(PayloadsSoFar(*first_, PlayerDeathNoticeRpc), IsEmpty());
  EXPECT_FALSE(player.streamedPickups.Has(pickup));
  const std::string kill =
      "[kill] Player" + killer + " killed Player" + victim + " " + WeaponName(31);
  EXPECT_THAT(Logged(), ::testing::Contains(kill));

  // A killer who is nobody prints no name.
  player.Die(54, kNoPlayer);
  // The two calls take different paths. kNoPlayer gives a [death] line with the weapon as a
  // number, while 999, an id with nobody behind it, gives a [kill] line with an empty name, hence
  // the two spaces after the tag.
  player.Die(0, 999);
  EXPECT_THAT(Logged(), ::testing::Contains("[death] Player" + victim + " died 54"));
  EXPECT_THAT(Logged(), ::testing::Contains(std::string("[kill]  killed Player") + victim + " " +
                                            WeaponName(0)));
}

TEST_F(PlayerStateTest, SendsHisColourClockVehiclesModShopAndClientCheck) {
  StartState();
  JoinTwo();
  Player& player = First();
  const Bytes id = Le<uint16_t>(FirstId());
  const std::string self = Id(first_);

  player.SetColor(0x11223344);
  EXPECT_EQ(player.colour, 0x11223344u);
  const Bytes colour = Concat({id, {0x44, 0x33, 0x22, 0x11}});
  EXPECT_THAT(PayloadsSoFar(*first_, SetPlayerColorRpc), ElementsAre(colour));
  EXPECT_THAT(PayloadsSoFar(*second_, SetPlayerColorRpc), ElementsAre(colour));

  player.SetTime(13, 45);
  // The clock is kept in minutes: 13 times 60 plus 45 is 825.
  EXPECT_EQ(player.clock, 825.0f);
  player.ToggleClock(1);
  EXPECT_EQ(player.clockOn, 1);
  // The arguments are sent without gaps as one, four, two and two bytes, each low byte first,
  // which makes nine in all.
  player.SendClientCheckRequest(0x48, 0x12345678, 0x9ABC, 0x0102);
  EXPECT_THAT(PayloadsSoFar(*first_, SetPlayerTimeRpc), ElementsAre(Bytes{13, 45}));
  EXPECT_THAT(PayloadsSoFar(*first_, TogglePlayerClockRpc), ElementsAre(Bytes{1}));
  EXPECT_THAT(PayloadsSoFar(*first_, SendClientCheckRpc),
              ElementsAre(Bytes{0x48, 0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0x02, 0x01}));

  player.EnterVehicle(7, true);
  player.ExitVehicle(7);
  player.SetModShopState(7, 1, 0);
  EXPECT_THAT(Printed(), ElementsAre("gm OnPlayerEnterVehicle " + self + " 7 1",
                                     "gm OnPlayerExitVehicle " + self + " 7",
                                     "gm OnEnterExitModShop " + self + " 1 0"));
  EXPECT_THAT(PayloadsSoFar(*second_, PlayerEnterVehicleRpc), ElementsAre(Concat({id, {7, 0, 1}})));
  EXPECT_THAT(PayloadsSoFar(*second_, PlayerExitVehicleRpc), ElementsAre(Concat({id, {7, 0}})));
  // Four 32-bit numbers follow the id: a 4, then the call's own arguments 7, 1 and 0. The script
  // is told of the 1 and the 0 but not of the vehicle.
  EXPECT_THAT(PayloadsSoFar(*second_, VehicleModEventRpc),
              ElementsAre(Concat({id, {4, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}})));
  EXPECT_THAT(PayloadsSoFar(*first_, PlayerEnterVehicleRpc), IsEmpty());
}

TEST_F(PlayerStateTest, APlayerRemovedInsideAnEventGetsNoFurtherStep) {
  StartState(
      {"OnPlayerDeath", "OnPlayerEnterVehicle", "OnPlayerExitVehicle", "OnEnterExitModShop"});
  struct Case {
    const char* event;
    std::function<void(Player&)> act;
    uint8_t rpc;
  };
  const Case cases[] = {
      {"OnPlayerDeath", [](Player& player) { player.Die(3, kNoPlayer); }, PlayerDeathNoticeRpc},
      {"OnPlayerEnterVehicle", [](Player& player) { player.EnterVehicle(5, false); },
       PlayerEnterVehicleRpc},
      {"OnPlayerExitVehicle", [](Player& player) { player.ExitVehicle(5); }, PlayerExitVehicleRpc},
      {"OnEnterExitModShop", [](Player& player) { player.SetModShopState(5, 1, 0); },
       VehicleModEventRpc},
  };
  GameClient& watcher = Join("127.0.0.2");
  for (const Case& each : cases) {
    // The event removes the client's player in every round, so the next one needs a client of its
    // own.
    GameClient& client = Join("127.0.0.3");
    const PlayerIndex id = IdOf(client);
    PlayerOf(watcher).AddStreamedPlayer(id);
    game_->pickupPool->Create(1240, 2, {0, 0, 0}, 0);
    PlayerOf(client).StreamInPickup(0);
    PlayerOf(client).SetState(PlayerState::OnFoot);
    Printed();

    // The script removes the player while his own method is still running. When the event returns,
    // the method has to notice that he is gone and stop before it tells anyone or writes the log.
    each.act(PlayerOf(client));
    EXPECT_FALSE(game_->playerPool->IsConnected(id)) << each.event;
    // Only the message that belongs to this call is looked for, since the removal itself may send
    // the watcher others.
    EXPECT_THAT(PayloadsSoFar(watcher, each.rpc), IsEmpty()) << each.event;
    EXPECT_FALSE(std::any_of(Logged().begin(), Logged().end(),
                             [](const std::string& line) { return line.starts_with("[death]"); }));
    // The next round starts without a flag for the player just removed.
    PlayerOf(watcher).streamedPlayers.Clear();
  }
}

}  // namespace
