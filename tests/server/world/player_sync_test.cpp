// What a player's reports do and what the players who see him receive of them, read bit by bit as
// a client reads the relays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "protocol/message_ids.h"
#include "server/world/player_text_draw_pool.h"
#include "server/world/vehicle_pool.h"
#include "tests/server/scripting/script_host_fixture.h"
#include "tests/server/world/player_world_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Cells = std::vector<cell>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int kPackedQuaternionBits = 52;
// The settings that the gamemode reads: whether `OnTrailerUpdate` lets the relay go, and which
// events kick the player.
constexpr cell kTrailerVeto = 0;
constexpr cell kKickOnKeys = 1;
constexpr cell kKickOnState = 2;
constexpr cell kKickOnTrailer = 3;
constexpr int kPackedDirectionBits = 48;

// The reports are packed: an assertion copies a field out first, since it binds a reference.

// A relay as a client reads it. Every read must succeed.
class RelayReader {
 public:
  // The bit count is set because the last byte may be only partly filled; without it UnreadBits
  // would count the padding as data.
  explicit RelayReader(const ClientMessage& message) : stream_(std::span(message.bytes)) {
    stream_.SetBitsUsed(message.bitCount);
  }

  template <typename T>
  T Read() {
    // A failed read records a test failure and yields a zero value, so the remaining checks still
    // run on defined data.
    T value{};
    EXPECT_TRUE(stream_.Read(value));
    return value;
  }
  bool Bit() { return Read<bool>(); }
  Vector3 Position() {
    Vector3 position;
    EXPECT_TRUE(stream_.ReadBytes(&position, sizeof position));
    return position;
  }
  void SkipQuaternion() { Skip(kPackedQuaternionBits); }
  // The length; the direction after it is skipped.
  float VectorLength() {
    // A zero length is sent alone. The 48 direction bits follow only when the length exceeds
    // 0.00001, so a resting player's velocity takes up just the float.
    const auto length = Read<float>();
    if (length > 0.00001f) Skip(kPackedDirectionBits);
    return length;
  }
  void Skip(int bits) {
    // This check does not stop the test: a relay that is too short is reported here and the skip
    // is attempted all the same.
    EXPECT_LE(bits, stream_.UnreadBits());
    stream_.SkipBits(bits);
  }
  int UnreadBits() const { return stream_.UnreadBits(); }

 private:
  net::BitStream stream_;
};

// Copies the object representation, so Report must be trivially copyable. Because the reports are
// packed, no padding bytes can make two equal reports compare as different.
template <typename Report>
std::vector<uint8_t> BytesOf(const Report& report) {
  std::vector<uint8_t> bytes(sizeof report);
  std::memcpy(bytes.data(), &report, sizeof report);
  return bytes;
}

// A relay that carries the report's bytes as they are, behind its id and the sender's.
template <typename Report>
std::vector<uint8_t> RawRelay(uint8_t id, PlayerIndex sender, const Report& report) {
  // The sender's index goes low byte first: sender 258 would give 2, then 1.
  std::vector<uint8_t> relay{id, static_cast<uint8_t>(sender), static_cast<uint8_t>(sender >> 8)};
  const std::vector<uint8_t> body = BytesOf(report);
  relay.insert(relay.end(), body.begin(), body.end());
  return relay;
}

// The baseline for the on-foot tests: finite values, an identity rotation and no keys held. Each
// test changes just the fields it is about, and the position is the one that MakeVehicle uses too.
OnFootReport StandingReport() {
  OnFootReport report{};
  report.position = {10, 20, 3};
  report.rotation = {1, 0, 0, 0};
  report.health = 100;
  report.surfingId = 0;
  return report;
}

// Alice reports and Bob, who has her streamed in, receives her relays.
class PlayerSyncTest : public PlayerWorldFixture {
 protected:
  void SetUp() override {
    ScriptBuilder script;
    // The first cell of a note tells the events apart: 1 for a state change, 2 for a key change.
    // The note is written before the possible kick, so the event that removes a player still shows
    // up in `noted`.
    script.Public("OnPlayerStateChange")
        .Call("Note", 1, Param(0), Param(1), Param(2))
        .Call("Setting", kKickOnState)
        .If(LastResult(), [&] { script.Call("Kick", Param(0)); })
        .Return(1);
    script.Public("OnPlayerKeyStateChange")
        .Call("Note", 2, Param(0), Param(1), Param(2))
        .Call("Setting", kKickOnKeys)
        .If(LastResult(), [&] { script.Call("Kick", Param(0)); })
        .Return(1);
    // The veto setting is read last because LastResult() refers to the latest call. Read before
    // the kick branch, it would be replaced by the result of another call.
    script.Public("OnTrailerUpdate")
        .Call("Setting", kKickOnTrailer)
        .If(LastResult(), [&] { script.Call("Kick", Param(0)); })
        .Call("Setting", kTrailerVeto)
        .Return(LastResult());
    StartGame(script);
    // This setting is what OnTrailerUpdate returns, so 1 lets the trailer relay go and 0 vetoes
    // it. The kick settings are left alone here and tests switch them on one by one.
    settings[kTrailerVeto] = 1;
    GameClient& aliceClient = Join("127.0.0.2", "Alice");
    bob_ = &Join("127.0.0.3", "Bob");
    aliceId_ = aliceClient.PlayerIndex();
    alice_ = &PlayerAt(aliceId_);
    PlayerAt(bob_->PlayerIndex()).AddStreamedPlayer(aliceId_);
    // Joining may already have raised events, so the notes are emptied for the tests to compare
    // against the complete list.
    noted.clear();
  }

  // Alice's next tick, and what Bob receives of the relay that it sends.
  std::vector<ClientMessage> TickAndTake(uint8_t id) {
    // The argument is the number of game minutes by which the clock advances; 0 sends what is
    // pending and leaves the time of day alone.
    alice_->Tick(0);
    return TakeMessagesSoFar(*bob_, id);
  }
  ClientMessage TickAndTakeOne(uint8_t id) {
    std::vector<ClientMessage> relays = TickAndTake(id);
    EXPECT_EQ(relays.size(), 1u) << "relays of " << int{id};
    // With no relay, an empty message is returned instead of calling front() on an empty vector;
    // the reader's own checks then fail without undefined behaviour.
    return relays.empty() ? ClientMessage{} : relays.front();
  }

  // The vehicle stands where StandingReport puts the player. It is streamed in for nobody yet, so
  // a test that needs that must add it itself.
  VehicleIndex MakeVehicle(int model = 400) {
    const VehicleIndex vehicle = game_->vehiclePool->Create(model, {10, 20, 3}, 0, 1, 1, 0);
    EXPECT_NE(vehicle, kNoVehicle);
    return vehicle;
  }

  // The player drives the car, which he has streamed in, and reports that it tows the trailer.
  static DriverReport DriveTowing(Player& player, VehicleIndex car, VehicleIndex trailer) {
    // This has to come before the report, since a driver report for a vehicle that is not streamed
    // in is dropped.
    player.AddStreamedVehicle(car);
    DriverReport driver{};
    driver.vehicleId = car;
    driver.rotation = {1, 0, 0, 0};
    driver.vehicleHealth = 1000;
    driver.trailerId = trailer;
    player.ApplyDriverReport(driver);
    // The report is handed back so that a test can apply the same one to another player.
    return driver;
  }

  GameClient* bob_ = nullptr;
  PlayerIndex aliceId_ = 0;
  // Points to the pool's player for aliceId_. The tests that kick her go on with aliceId_ and
  // Pool() and do not use this pointer afterwards.
  Player* alice_ = nullptr;
};

TEST_F(PlayerSyncTest, RelaysAnOnFootReportFieldByField) {
  OnFootReport report = StandingReport();
  report.upDownKeys = 0x1234;
  report.keys = 0x0008;
  report.armour = 0;
  // One byte holds two things: the low six bits are the weapon and the top two are extra keys.
  // Here 0x40 | 24 gives weapon 24 and key value 1, which becomes bit 0x10000 in the player's
  // keys.
  report.weaponAndKeys = 0x40 | 24;
  report.specialAction = 2;
  report.animation = 0x00050006;
  alice_->ApplyOnFootReport(report);

  EXPECT_EQ(alice_->State(), PlayerState::OnFoot);
  EXPECT_EQ(alice_->keys, 0x10008u);
  EXPECT_EQ(alice_->currentWeapon, 24);
  // Weapon 24 belongs to slot 2, so the report also fills that entry of the weapon list.
  EXPECT_EQ(alice_->weapons[2], 24);
  EXPECT_EQ(alice_->Position(), (Vector3{10, 20, 3}));
  EXPECT_EQ(alice_->facingAngle, 0);
  // The key change is raised before the state change, and each note ends with the new value and
  // then the old one. A script therefore sees the keys first.
  EXPECT_THAT(noted, ElementsAre(Cells{2, aliceId_, 0x10008, 0}, Cells{1, aliceId_, 1, 0}));

  RelayReader relay(TickAndTakeOne(ID_PLAYER_SYNC));
  EXPECT_EQ(relay.Read<uint8_t>(), ID_PLAYER_SYNC);
  EXPECT_EQ(relay.Read<uint16_t>(), aliceId_);
  // Each direction key is preceded by a flag bit, and a zero value is sent as the flag alone.
  // Left-right is 0 and takes one bit; up-down is set and takes one bit plus sixteen.
  EXPECT_FALSE(relay.Bit());
  EXPECT_TRUE(relay.Bit());
  EXPECT_EQ(relay.Read<uint16_t>(), 0x1234);
  EXPECT_EQ(relay.Read<uint16_t>(), 0x0008);
  EXPECT_EQ(relay.Position(), (Vector3{10, 20, 3}));
  relay.SkipQuaternion();
  EXPECT_EQ(relay.Read<uint8_t>(), 0xF0);
  // The weapon goes out without the two key bits: 24, not 0x58.
  EXPECT_EQ(relay.Read<uint8_t>(), 24);
  EXPECT_EQ(relay.Read<uint8_t>(), 2);
  EXPECT_EQ(relay.VectorLength(), 0);
  // The first flag is clear and brings no value with it; the second is set and the 32-bit
  // animation follows.
  EXPECT_FALSE(relay.Bit());
  EXPECT_TRUE(relay.Bit());
  EXPECT_EQ(relay.Read<uint32_t>(), 0x00050006u);
  // Up to seven leftover bits can be padding of the last byte. Eight or more would mean that the
  // relay holds a field which this test has not read.
  EXPECT_LT(relay.UnreadBits(), 8);

  // One relay per report: the next tick has nothing new to send.
  EXPECT_THAT(TickAndTake(ID_PLAYER_SYNC), IsEmpty());
}

TEST_F(PlayerSyncTest, PacksHealthAndArmourIntoOneByte) {
  struct Case {
    uint8_t health;
    uint8_t armour;
    uint8_t packed;
  };
  // Health fills the high four bits and armour the low four, each divided by 7 and rounded down,
  // with 100 or more becoming 15. So 50 and 7 give 7 and 1, or 0x71, while 6 and 99 give 0 and 14,
  // or 0x0E. Plain division would turn 100 into 14, so full health needs its own case.
  for (const Case& c : {Case{100, 0, 0xF0}, Case{50, 7, 0x71}, Case{0, 200, 0x0F},
                        Case{6, 99, 0x0E}, Case{255, 1, 0xF0}}) {
    OnFootReport report = StandingReport();
    report.health = c.health;
    report.armour = c.armour;
    alice_->ApplyOnFootReport(report);
    RelayReader relay(TickAndTakeOne(ID_PLAYER_SYNC));
    // Id, sender, two clear direction-key flags, keys and three position floats. The sum holds
    // only while both direction keys are zero, since a set one adds sixteen bits.
    relay.Skip(8 + 16 + 1 + 1 + 16 + 96);
    relay.SkipQuaternion();
    EXPECT_EQ(relay.Read<uint8_t>(), c.packed) << int{c.health} << " " << int{c.armour};
  }
}

TEST(WeaponSlotTest, PutsEachWeaponInItsSlot) {
  // The pairs sit on the edges of the weapon ranges, where a wrong bound would show. The order is
  // not monotonic: 32 shares slot 4 with 28 and 29, although 30 and 31 lie in slot 5. A weapon
  // without a slot gives -1, as do numbers outside the table such as -1 and 255.
  const std::pair<int, int> slots[] = {
      {0, 0},   {1, 0},   {2, 1},  {9, 1},   {10, 10}, {15, 10}, {16, 8},  {18, 8},
      {19, -1}, {21, -1}, {22, 2}, {24, 2},  {25, 3},  {27, 3},  {28, 4},  {29, 4},
      {30, 5},  {31, 5},  {32, 4}, {33, 6},  {34, 6},  {35, 7},  {38, 7},  {39, 8},
      {40, 12}, {41, 9},  {43, 9}, {44, 11}, {46, 11}, {47, -1}, {-1, -1}, {255, -1}};
  for (const auto& [weapon, slot] : slots) EXPECT_EQ(GetWeaponSlot(weapon), slot) << weapon;
}

TEST_F(PlayerSyncTest, AWeaponWithoutASlotIsRelayedAsNone) {
  OnFootReport report = StandingReport();
  report.weaponAndKeys = 24;
  alice_->ApplyOnFootReport(report);
  // Weapon 20 has no slot, so the player keeps weapon 24 while the relay carries 0. The key value
  // 3 in the top bits becomes the single bit 0x40000, not 0x10000 and 0x20000 together. Both
  // reports fall in one tick, so just the second is relayed.
  report.weaponAndKeys = 0xC0 | 20;
  alice_->ApplyOnFootReport(report);
  EXPECT_EQ(alice_->currentWeapon, 24);
  EXPECT_EQ(alice_->keys, 0x40000u);
  RelayReader relay(TickAndTakeOne(ID_PLAYER_SYNC));
  relay.Skip(8 + 16 + 1 + 1 + 16 + 96);
  relay.SkipQuaternion();
  relay.Skip(8);
  EXPECT_EQ(relay.Read<uint8_t>(), 0);
}

TEST_F(PlayerSyncTest, RelaysNothingDuringATeleportHoldOrWhileSpectating) {
  // Held while the client has not yet come near where the server put him.
  alice_->SetTeleportTarget({5000, 5000, 10});
  alice_->ApplyOnFootReport(StandingReport());
  // An ASSERT, because the empty result that follows proves nothing unless the hold is really on.
  ASSERT_TRUE(alice_->teleportHold.on);
  EXPECT_THAT(TickAndTake(ID_PLAYER_SYNC), IsEmpty());
  // The hold is lifted by hand so that the silence checked below is due to spectating and not to
  // the teleport.
  alice_->teleportHold.on = false;

  SpectatorReport spectator{};
  spectator.position = {10, 20, 30};
  spectator.keys = 0x40;
  alice_->ApplySpectatorReport(spectator);
  EXPECT_EQ(alice_->State(), PlayerState::Spectating);
  EXPECT_EQ(alice_->Position(), (Vector3{10, 20, 30}));
  EXPECT_EQ(alice_->keys, 0x40u);
  AimReport aim{};
  // The direction has unit length, so the aim report is one that would be accepted; a zero
  // direction would keep it from being relayed for a different reason.
  aim.cameraFront = {0, 1, 0};
  alice_->StoreAimReport(aim);
  EXPECT_THAT(TickAndTake(ID_AIM_SYNC), IsEmpty());
  // No second tick here: this looks at what the tick above sent under the other id.
  EXPECT_THAT(TakeMessagesSoFar(*bob_, ID_PLAYER_SYNC), IsEmpty());
}

TEST_F(PlayerSyncTest, RelaysAFrozenPlayersKeysAsZero) {
  alice_->controllable = false;
  OnFootReport report = StandingReport();
  report.leftRightKeys = 5;
  report.keys = 0x20;
  alice_->ApplyOnFootReport(report);
  RelayReader relay(TickAndTakeOne(ID_PLAYER_SYNC));
  relay.Skip(8 + 16);
  // Both flags are clear although the report had 5 for left-right, so the frozen player's
  // direction keys are zeroed before packing.
  EXPECT_FALSE(relay.Bit());
  EXPECT_FALSE(relay.Bit());
  EXPECT_EQ(relay.Read<uint16_t>(), 0);
  // The stored report is changed too, not just the copy that goes out.
  EXPECT_EQ(uint16_t{alice_->onFootReport.keys}, 0);
}

TEST_F(PlayerSyncTest, StripsSurfingOnAnObjectThatDoesNotExist) {
  OnFootReport report = StandingReport();
  // No object is created in this test, so the id refers to nothing. The report itself is still
  // stored, with the id replaced by 0xFFFF and the offset cleared.
  report.surfingId = 2005;
  report.surfingOffset = {1, 1, 1};
  alice_->ApplyOnFootReport(report);
  EXPECT_EQ(uint16_t{alice_->onFootReport.surfingId}, 0xFFFF);
  EXPECT_EQ(Vector3(alice_->onFootReport.surfingOffset), (Vector3{}));
}

TEST_F(PlayerSyncTest, RelaysADriverReportWithItsHealthNarrowedIntoSixteenBits) {
  const VehicleIndex car = MakeVehicle();
  alice_->AddStreamedVehicle(car);
  struct Case {
    float health;
    uint16_t relayed;
  };
  // The fraction is cut off, not rounded, so 999.9 becomes 999. Values outside 0 to 65535 are
  // clamped, infinities included; converting them directly to sixteen bits would be undefined
  // behaviour. Infinite vehicle health is thus accepted, whereas a NaN there drops the report.
  for (const Case& c : {Case{999.9f, 999}, Case{-5, 0}, Case{70000, 65535}, Case{kInfinity, 65535},
                        Case{-kInfinity, 0}}) {
    DriverReport report{};
    report.vehicleId = car;
    report.keys = 0x11;
    report.rotation = {1, 0, 0, 0};
    report.position = {11, 21, 4};
    report.vehicleHealth = c.health;
    report.playerHealth = 50;
    report.playerArmour = 7;
    report.weaponAndKeys = 0x80 | 3;
    report.sirenState = 1;
    report.trailerId = 0;
    alice_->ApplyDriverReport(report);
    EXPECT_EQ(alice_->State(), PlayerState::Driver);
    EXPECT_EQ(alice_->vehicle, car);
    // Key value 2 from the top bits of the weapon byte becomes 0x20000, joined with the 0x11 of
    // the report's own keys.
    EXPECT_EQ(alice_->keys, 0x20011u);

    RelayReader relay(TickAndTakeOne(ID_VEHICLE_SYNC));
    EXPECT_EQ(relay.Read<uint8_t>(), ID_VEHICLE_SYNC);
    EXPECT_EQ(relay.Read<uint16_t>(), aliceId_);
    EXPECT_EQ(relay.Read<uint16_t>(), car);
    // Unlike the on-foot relay, the sixteen-bit values before the keys are sent in full even when
    // zero, with no flag bits.
    EXPECT_EQ(relay.Read<uint16_t>(), 0);
    EXPECT_EQ(relay.Read<uint16_t>(), 0);
    EXPECT_EQ(relay.Read<uint16_t>(), 0x11);
    relay.SkipQuaternion();
    EXPECT_EQ(relay.Position(), (Vector3{11, 21, 4}));
    EXPECT_EQ(relay.VectorLength(), 0);
    EXPECT_EQ(relay.Read<uint16_t>(), c.relayed) << c.health;
    EXPECT_EQ(relay.Read<uint8_t>(), 0x71);
    EXPECT_EQ(relay.Read<uint8_t>(), 3);
    // The set flag matches the siren, the one such field that the report sets. The three after it
    // are clear, and no values follow them.
    EXPECT_TRUE(relay.Bit());
    EXPECT_FALSE(relay.Bit());
    EXPECT_FALSE(relay.Bit());
    EXPECT_FALSE(relay.Bit());
    EXPECT_LT(relay.UnreadBits(), 8);
  }
  EXPECT_EQ(game_->vehiclePool->Get(car)->driver, aliceId_);
}

TEST_F(PlayerSyncTest, DropsADriverReportForAVehicleNotStreamedIn) {
  const VehicleIndex car = MakeVehicle();
  // This leaves an on-foot report waiting, so the test can show what a dropped driver report does
  // to it.
  alice_->ApplyOnFootReport(StandingReport());
  DriverReport report{};
  report.vehicleId = car;
  report.rotation = {1, 0, 0, 0};
  report.vehicleHealth = 1000;
  alice_->ApplyDriverReport(report);
  // The dropped report also cancels the on-foot report that was waiting, so the tick relays
  // neither, though the player stays on foot.
  EXPECT_EQ(alice_->pendingReport, PendingReport::None);
  EXPECT_EQ(alice_->vehicle, 0);
  EXPECT_EQ(alice_->State(), PlayerState::OnFoot);
  EXPECT_THAT(TickAndTake(ID_PLAYER_SYNC), IsEmpty());
  EXPECT_THAT(TickAndTake(ID_VEHICLE_SYNC), IsEmpty());
}

TEST_F(PlayerSyncTest, RelaysOnlyTheLastPrimaryReportOfATick) {
  const VehicleIndex car = MakeVehicle();
  PassengerReport passenger{};
  passenger.vehicleId = car;
  passenger.seatByte = 2;
  // The car was never streamed in for Alice, yet the report is accepted: a passenger report does
  // not need that, unlike a driver report.
  alice_->ApplyPassengerReport(passenger);
  EXPECT_EQ(alice_->State(), PlayerState::Passenger);
  EXPECT_EQ(alice_->seat, 2);
  // The report's position is all zeros, so this one comes from the vehicle.
  EXPECT_EQ(alice_->Position(), (Vector3{10, 20, 3}));
  alice_->ApplyOnFootReport(StandingReport());
  EXPECT_EQ(TickAndTake(ID_PLAYER_SYNC).size(), 1u);
  EXPECT_THAT(TakeMessagesSoFar(*bob_, ID_PASSENGER_SYNC), IsEmpty());
}

TEST_F(PlayerSyncTest, RelaysAPassengerReportAsSentButForTheKeyThatWeapon43Hides) {
  const VehicleIndex car = MakeVehicle();
  PassengerReport passenger{};
  passenger.vehicleId = car;
  passenger.weaponAndKeys = 43;
  passenger.keys = 0x0C;
  passenger.position = {1, 2, 3};
  alice_->ApplyPassengerReport(passenger);
  const ClientMessage relay = TickAndTakeOne(ID_PASSENGER_SYNC);

  PassengerReport relayed = passenger;
  // With weapon 43 the bit 0x04 is removed from the relayed keys, so 0x0C goes out as 0x08. Just
  // the outgoing copy changes; the stored report keeps the key.
  relayed.keys = 0x08;
  EXPECT_EQ(relay.bytes, RawRelay(ID_PASSENGER_SYNC, aliceId_, relayed));
  EXPECT_EQ(uint16_t{alice_->passengerReport.keys}, 0x0C);
}

TEST_F(PlayerSyncTest, APassengerReportForNoVehicleChangesNothing) {
  alice_->ApplyOnFootReport(StandingReport());
  noted.clear();
  for (const uint16_t vehicle : {uint16_t{5}, uint16_t{2000}, uint16_t{0xFFFF}}) {
    PassengerReport passenger{};
    passenger.vehicleId = vehicle;
    // A key is set so that a report wrongly applied would raise a key event and show up in the
    // notes.
    passenger.keys = 1;
    alice_->ApplyPassengerReport(passenger);
    EXPECT_EQ(alice_->vehicle, 0);
    EXPECT_EQ(uint16_t{alice_->passengerReport.vehicleId}, 0);
  }
  EXPECT_EQ(alice_->State(), PlayerState::OnFoot);
  // The waiting on-foot report survives, whereas a dropped driver report clears it.
  EXPECT_EQ(alice_->pendingReport, PendingReport::OnFoot);
  EXPECT_THAT(noted, IsEmpty());
}

TEST_F(PlayerSyncTest, DropsEveryReportThatHoldsANaNOrAnInfinity) {
  const VehicleIndex car = MakeVehicle();
  // Streamed in beforehand, so the driver reports below can fail only for their values and not for
  // an unknown vehicle.
  alice_->AddStreamedVehicle(car);
  alice_->ApplyOnFootReport(StandingReport());
  // The tick uses up the valid report. After it, nothing is pending, and any pending report at the
  // end must come from one of the bad ones.
  alice_->Tick(0);
  noted.clear();

  OnFootReport onFoot = StandingReport();
  onFoot.rotation.x = kNaN;
  alice_->ApplyOnFootReport(onFoot);
  DriverReport driver{};
  driver.vehicleId = car;
  driver.rotation = {1, 0, kInfinity, 0};
  driver.vehicleHealth = 1000;
  alice_->ApplyDriverReport(driver);
  driver.rotation = {1, 0, 0, 0};
  driver.vehicleHealth = kNaN;
  alice_->ApplyDriverReport(driver);
  PassengerReport passenger{};
  passenger.vehicleId = car;
  passenger.position = {0, -kInfinity, 0};
  alice_->ApplyPassengerReport(passenger);
  SpectatorReport spectator{};
  spectator.position = {kNaN, 0, 0};
  alice_->ApplySpectatorReport(spectator);
  UnoccupiedReport unoccupied{};
  unoccupied.vehicleId = car;
  unoccupied.up = {0, kNaN, 0};
  EXPECT_FALSE(Player::IsSoundReport(unoccupied));
  EXPECT_FALSE(alice_->StoreUnoccupiedReport(unoccupied));
  // The earlier NaN is cleared so that the vehicle health is the sole reason left for refusal.
  unoccupied.up = {};
  unoccupied.vehicleHealth = kNaN;
  EXPECT_FALSE(alice_->StoreUnoccupiedReport(unoccupied));

  EXPECT_EQ(alice_->State(), PlayerState::OnFoot);
  EXPECT_EQ(alice_->vehicle, 0);
  EXPECT_EQ(alice_->Position(), (Vector3{10, 20, 3}));
  EXPECT_EQ(alice_->rotation, (Quaternion{1, 0, 0, 0}));
  EXPECT_EQ(alice_->pendingReport, PendingReport::None);
  EXPECT_FALSE(alice_->unoccupiedPending);
  EXPECT_THAT(noted, IsEmpty());
  // Comparing with an empty report shows that a refused one is not even partly stored.
  EXPECT_EQ(BytesOf(alice_->driverReport), BytesOf(DriverReport{}));
}

TEST_F(PlayerSyncTest, RelaysUnoccupiedAndAimReportsWithAPrimaryOne) {
  const VehicleIndex car = MakeVehicle();
  PlayerAt(bob_->PlayerIndex()).AddStreamedVehicle(car);
  UnoccupiedReport unoccupied{};
  unoccupied.vehicleId = car;
  unoccupied.position = {12, 20, 3};
  unoccupied.vehicleHealth = 900;
  ASSERT_TRUE(alice_->StoreUnoccupiedReport(unoccupied));
  AimReport aim{};
  aim.cameraFront = {0, 1, 0};
  aim.cameraPosition = {10, 20, 4};
  alice_->StoreAimReport(aim);
  EXPECT_TRUE(alice_->aimPending);
  // Nothing rides on a tick without a primary report.
  EXPECT_THAT(TickAndTake(ID_UNOCCUPIED_SYNC), IsEmpty());

  // The unoccupied and aim reports were kept through the tick that sent nothing, and go out with
  // this on-foot report without being stored again.
  alice_->ApplyOnFootReport(StandingReport());
  alice_->Tick(0);
  const ClientMessage relayedUnoccupied = AwaitMessage(*bob_, ID_UNOCCUPIED_SYNC);
  EXPECT_EQ(relayedUnoccupied.bytes, RawRelay(ID_UNOCCUPIED_SYNC, aliceId_, unoccupied));
  EXPECT_EQ(AwaitMessage(*bob_, ID_AIM_SYNC).bytes.size(), 3 + sizeof(AimReport));

  // A free vehicle is not stored, and an aim with no direction is never relayed.
  unoccupied.vehicleId = car + 1;
  EXPECT_FALSE(alice_->StoreUnoccupiedReport(unoccupied));
  // The direction has to be close to unit length: {1, 1, 0} is finite but about 1.41 long, so it
  // is refused like the zero and NaN vectors.
  for (const Vector3 front : {Vector3{}, Vector3{kNaN, 0, 0}, Vector3{1, 1, 0}}) {
    aim.cameraFront = front;
    alice_->StoreAimReport(aim);
    EXPECT_FALSE(alice_->aimPending);
  }
}

TEST_F(PlayerSyncTest, StoresATrailerReportOnlyWhenItIsRelayed) {
  const VehicleIndex trailer = MakeVehicle(435);
  // Alice has to be driving with this trailer in tow before her trailer report counts. Her driver
  // report also stays pending and is the primary report that the tick below sends.
  DriveTowing(*alice_, MakeVehicle(), trailer);

  TrailerReport report{};
  report.trailerId = trailer;
  report.position = {5, 6, 7};
  // Not streamed in for Alice: dropped whole.
  alice_->ApplyTrailerReport(report);
  EXPECT_FALSE(alice_->trailerPending);
  EXPECT_EQ(uint16_t{alice_->trailerReport.trailerId}, 0);
  EXPECT_EQ(game_->vehiclePool->Get(trailer)->position, (Vector3{10, 20, 3}));

  alice_->AddStreamedVehicle(trailer);
  alice_->ApplyTrailerReport(report);
  EXPECT_TRUE(alice_->trailerPending);
  EXPECT_EQ(game_->vehiclePool->Get(trailer)->position, (Vector3{5, 6, 7}));

  // A vetoed report moves the trailer but does not replace the one that waits.
  TrailerReport vetoed = report;
  vetoed.position = {8, 8, 8};
  settings[kTrailerVeto] = 0;
  alice_->ApplyTrailerReport(vetoed);
  EXPECT_EQ(Vector3(alice_->trailerReport.position), (Vector3{5, 6, 7}));

  alice_->Tick(0);
  const ClientMessage relayed = AwaitMessage(*bob_, ID_TRAILER_SYNC);
  EXPECT_EQ(relayed.bytes, RawRelay(ID_TRAILER_SYNC, aliceId_, report));
}

TEST_F(PlayerSyncTest, JudgesShotsByWeaponTargetAndBounds) {
  LogLines log;
  const PlayerIndex bobId = bob_->PlayerIndex();
  alice_->AddStreamedPlayer(bobId);
  auto shot = [](ShotHit hit, uint16_t target, uint8_t weapon, Vector3 offset) {
    ShotReport report{};
    report.hitType = hit;
    report.hitId = target;
    report.weaponId = weapon;
    report.hitOffset = offset;
    return report;
  };
  struct Case {
    ShotReport report;
    bool valid;
  };
  // Both bounds are inclusive: 20000 passes and 20000.5 fails for a shot that hits nothing, and
  // 1000 passes and 1000.5 fails for an object. A NaN fails as well, which a plain "greater than
  // the limit" test would miss, as comparisons with NaN are false.
  const Case cases[] = {
      {shot(ShotHit::Player, bobId, 24, {}), true},
      {shot(ShotHit::Player, bobId, 38, {}), true},
      {shot(ShotHit::Player, bobId, 35, {}), false},
      {shot(ShotHit::Player, bobId, 21, {}), false},
      {shot(ShotHit::Player, aliceId_, 24, {}), false},
      {shot(ShotHit::Player, 900, 24, {}), false},
      {shot(ShotHit::Vehicle, 1, 24, {}), false},
      {shot(ShotHit::Nothing, kNoPlayer, 24, {20000, -20000, 0}), true},
      {shot(ShotHit::Nothing, kNoPlayer, 24, {20000.5f, 0, 0}), false},
      {shot(ShotHit::Nothing, kNoPlayer, 24, {kNaN, 0, 0}), false},
      {shot(ShotHit::Object, 3, 24, {1000, 0, -1000}), true},
      {shot(ShotHit::Object, 3, 24, {0, 1000.5f, 0}), false},
      {shot(ShotHit::Player, bobId, 24, {0, 0, kNaN}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(alice_->IsValidShotReport(c.report), c.valid)
        << int{static_cast<uint8_t>(c.report.hitType)} << " " << c.report.hitId << " "
        << int{c.report.weaponId};
  }
  const std::string shooter = std::to_string(aliceId_);
  // Nine cases are refused but five are logged. The unsuitable weapons, the absent player and the
  // absent vehicle are rejected silently.
  EXPECT_THAT(
      log.Lines(),
      ElementsAre(
          "[warning] Invalid shot data for player(" + shooter + "). Player shoots self.",
          "[warning] Invalid shot data for player(" + shooter + "). Shot out of bounds.",
          "[warning] Invalid shot data for player(" + shooter + "). Shot out of bounds.",
          "[warning] Invalid shot data for player(" + shooter + "). Offset out of bounds.",
          "[warning] Invalid shot data for player(" + shooter + "). Offset out of bounds."));

  const ShotReport valid = shot(ShotHit::Player, bobId, 24, {1, 2, 3});
  // Shots are relayed at once, without waiting for a tick, and RelayShotReport makes the validity
  // check itself: the second call sends nothing.
  alice_->RelayShotReport(valid);
  alice_->RelayShotReport(shot(ShotHit::Player, bobId, 35, {}));
  const std::vector<ClientMessage> relayed = TakeMessagesSoFar(*bob_, ID_WEAPON_SHOT_SYNC);
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0].bytes, RawRelay(ID_WEAPON_SHOT_SYNC, aliceId_, valid));
}

TEST_F(PlayerSyncTest, KeepsTheClockATimeOfDayAndSendsItEveryThreeHundredMinutes) {
  alice_->ApplyOnFootReport(StandingReport());
  alice_->clockOn = 1;
  // 1500 minutes is past the end of the day, so it wraps to 60, and the client is told hour 1,
  // minute 0.
  alice_->clock = 1500;
  alice_->Tick(0);
  EXPECT_EQ(alice_->clock, 60);
  GameClient& aliceClient = *FindClient(aliceId_);
  EXPECT_EQ(AwaitRpc(aliceClient, SetPlayerTimeRpc).payload, (Bytes{1, 0}));

  // Sent at 01:00; 200 minutes later, past midnight, it is not yet due.
  alice_->clock = 1400;
  alice_->clockSent = 1400;
  alice_->Tick(200);
  EXPECT_FLOAT_EQ(alice_->clock, 160);
  // When the clock wraps, the time last sent moves back by the same 1440, from 1400 to -40. The
  // difference stays right across midnight: 160 - (-40) = 200, short of 300.
  EXPECT_FLOAT_EQ(alice_->clockSent, -40);
  EXPECT_THAT(TakeRpcsSoFar(aliceClient, SetPlayerTimeRpc), IsEmpty());
  // The clock reaches 260, and 260 - (-40) = 300, so it is now due: 260 minutes is 4 hours and 20
  // minutes.
  alice_->Tick(100);
  EXPECT_EQ(AwaitRpc(aliceClient, SetPlayerTimeRpc).payload, (Bytes{4, 20}));

  // Off, or before a spawn, the clock runs on and is kept in the day all the same.
  alice_->clockOn = 0;
  // 260 + 1380 = 1640, which wraps to 200 although nothing is sent.
  alice_->Tick(23 * 60);
  EXPECT_LT(alice_->clock, 1440);
  EXPECT_THAT(TakeRpcsSoFar(aliceClient, SetPlayerTimeRpc), IsEmpty());
}

TEST_F(PlayerSyncTest, AKickInsideAKeyEventEndsTheReport) {
  settings[kKickOnKeys] = 1;
  OnFootReport report = StandingReport();
  report.keys = 4;
  alice_->ApplyOnFootReport(report);
  EXPECT_FALSE(Pool().IsConnected(aliceId_));
  // No state change follows the key change that removed him.
  EXPECT_THAT(noted, ElementsAre(Cells{2, aliceId_, 4, 0}));
  // The whole pool is ticked, as Alice is no longer in it.
  Pool().Tick(0);
  EXPECT_THAT(TakeMessagesSoFar(*bob_, ID_PLAYER_SYNC), IsEmpty());
}

TEST_F(PlayerSyncTest, AKickInsideAStateOrTrailerEventEndsTheReport) {
  const VehicleIndex car = MakeVehicle();
  const VehicleIndex trailer = MakeVehicle(435);
  alice_->AddStreamedVehicle(trailer);
  // Done before any kick setting is on, since driving off raises a state change of its own.
  const DriverReport driver = DriveTowing(*alice_, car, trailer);
  TrailerReport report{};
  report.trailerId = trailer;
  settings[kKickOnTrailer] = 1;
  alice_->ApplyTrailerReport(report);
  EXPECT_FALSE(Pool().IsConnected(aliceId_));

  // Bob drives off, and the state change that his report raises removes him.
  Player& bob = PlayerAt(bob_->PlayerIndex());
  bob.AddStreamedVehicle(car);
  // Turned on only now, so that it applies to Bob's change from no state to driver, noted as 2 and
  // 0.
  settings[kKickOnState] = 1;
  noted.clear();
  bob.ApplyDriverReport(driver);
  EXPECT_FALSE(Pool().IsConnected(bob_->PlayerIndex()));
  EXPECT_THAT(noted, ElementsAre(Cells{1, bob_->PlayerIndex(), 2, 0}));
  Pool().Tick(0);
  EXPECT_EQ(Pool().playerCount, 0);
}

TEST_F(PlayerSyncTest, SendsTheChatToThoseNearAndAlwaysToTheSender) {
  game_->world.chatRadiusLimited = true;
  // Bob stands 100 units away, twice the radius. With the limit off, the same distance no longer
  // matters.
  game_->world.chatRadius = 50;
  alice_->SetPosition({0, 0, 0});
  PlayerAt(bob_->PlayerIndex()).SetPosition({100, 0, 0});
  alice_->BroadcastChat("hi");
  GameClient& aliceClient = *FindClient(aliceId_);
  EXPECT_EQ(AwaitRpc(aliceClient, PlayerTextRpc).payload,
            (Bytes{static_cast<uint8_t>(aliceId_), 0, 2, 'h', 'i'}));
  EXPECT_THAT(TakeRpcsSoFar(*bob_, PlayerTextRpc), IsEmpty());

  game_->world.chatRadiusLimited = false;
  alice_->BroadcastChat("all");
  for (GameClient* client : {&aliceClient, bob_}) {
    EXPECT_EQ(AwaitRpc(*client, PlayerTextRpc).payload,
              (Bytes{static_cast<uint8_t>(aliceId_), 0, 3, 'a', 'l', 'l'}));
  }
}

TEST_F(PlayerSyncTest, TellsThePlayerWhenCameraTargetingChanges) {
  GameClient& aliceClient = *FindClient(aliceId_);
  alice_->StoreCameraTarget(1, 2, 3, 4);
  // Targets that arrive while targeting is off are ignored.
  EXPECT_EQ(alice_->cameraTargetObject, kNoObject);
  alice_->EnableCameraTarget(true);
  // Repeating the current setting sends nothing, which is why two messages are expected below and
  // not three.
  alice_->EnableCameraTarget(true);
  alice_->StoreCameraTarget(1, 2, 3, 4);
  EXPECT_EQ(alice_->cameraTargetActor, 4);
  alice_->EnableCameraTarget(false);
  EXPECT_EQ(alice_->cameraTargetObject, kNoObject);
  EXPECT_EQ(alice_->cameraTargetActor, kNoActor);
  const std::vector<ReceivedRpc> sent = TakeRpcsSoFar(aliceClient, EnablePlayerCameraTargetRpc);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bitCount, 1);
  // The message is one bit, and the first bit written is the highest of the byte, so "on" reads as
  // 0x80.
  EXPECT_EQ(sent[0].payload, Bytes{0x80});
  EXPECT_EQ(sent[1].payload, Bytes{0x00});
}

TEST_F(PlayerSyncTest, ClearingKeepsTheReportsTheIdAndTheSpawnPermission) {
  alice_->ApplyOnFootReport(StandingReport());
  alice_->spawnAllowed = true;
  alice_->dialogId = 3;
  alice_->skillLevels[4] = 10;
  alice_->Clear();
  // The report's data survives Clear, but the player's own position and pending mark do not, so
  // the old report is not relayed later.
  EXPECT_EQ(Vector3(alice_->onFootReport.position), (Vector3{10, 20, 3}));
  EXPECT_TRUE(alice_->spawnAllowed);
  EXPECT_EQ(alice_->id, aliceId_);
  EXPECT_EQ(alice_->TextDraws().Owner(), aliceId_);
  EXPECT_EQ(alice_->State(), PlayerState::None);
  EXPECT_EQ(alice_->Position(), (Vector3{}));
  EXPECT_EQ(alice_->dialogId, Player::kNoDialog);
  EXPECT_EQ(alice_->skillLevels[4], 999);
  EXPECT_EQ(alice_->fightingStyle, 4);
  // The clock restarts at 720 minutes, which is 12:00.
  EXPECT_EQ(alice_->clock, 720);
  EXPECT_EQ(alice_->targetPlayer, kNoPlayer);
  EXPECT_EQ(alice_->pendingReport, PendingReport::None);
}

}  // namespace
