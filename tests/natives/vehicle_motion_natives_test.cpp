// Where scripts put vehicles and how they make them move, their health, damage and trailers: what
// the server stores, and the literal bytes that the vehicle's streamers or its driver receive.
#include <cmath>

#include "tests/natives/vehicle_natives_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Vehicle 1, then 10, 20 and 30.0 as floats.
const std::vector<uint8_t> kVehicle1At102030 = {0x01, 0x00, 0x00, 0x00, 0x20, 0x41, 0x00,
                                                0x00, 0xA0, 0x41, 0x00, 0x00, 0xF0, 0x41};

// The tests write the driver, matrix rows, velocity and trailer straight into the server's
// records, where a client's reports would otherwise put them, then call a native and compare the
// stored state and the sent bytes.
class VehicleMotionNativesTest : public VehicleNativesTest {
 protected:
  // Makes the client the vehicle's last reporter, sitting in it or not.
  void MakeDriver(GameClient& client, VehicleIndex vehicle, VehicleIndex sitsIn) {
    // The two sides of the link are set apart on purpose: the vehicle names its last reporter,
    // while the player names the vehicle it sits in. Passing a different sitsIn makes them
    // disagree, which is the case the natives must tell from a real driver.
    VehicleOf(vehicle).driver = IdOf(client);
    PlayerOf(client).vehicle = sitsIn;
  }
};

TEST_F(VehicleMotionNativesTest, MoveTheVehicleAtOnceAndHoldOnlyItsCurrentDriver) {
  const VehicleIndex vehicle = AddVehicle();
  const VehicleIndex other = AddVehicle();
  GameClient& driver = JoinStreaming("127.0.0.71", vehicle);
  GameClient& streamer = JoinStreaming("127.0.0.72", vehicle);
  GameClient& stranger = Join("127.0.0.73");
  MakeDriver(driver, vehicle, vehicle);

  EXPECT_EQ(Call("SetVehiclePos", vehicle, 10.0f, 20.0f, 30.0f).value, 1);
  const NativeOutcome position = Call("GetVehiclePos", vehicle, ByRef(), ByRef(), ByRef());
  EXPECT_EQ(position.value, 1);
  EXPECT_EQ(position.Float(1), 10.0f);
  EXPECT_EQ(position.Float(2), 20.0f);
  EXPECT_EQ(position.Float(3), 30.0f);
  EXPECT_EQ(VehicleOf(vehicle).placement.position, (Vector3{10, 20, 30}));
  // Both clients stream the vehicle, so both get the same message, the driver included. Floats go
  // low byte first: 10.0 is 0x41200000, sent as 00 00 20 41.
  for (GameClient* client : {&driver, &streamer}) {
    EXPECT_THAT(Payloads(*client, SetVehiclePosRpc), ElementsAre(kVehicle1At102030));
  }
  EXPECT_THAT(Payloads(stranger, SetVehiclePosRpc), IsEmpty());
  EXPECT_TRUE(PlayerOf(driver).teleportHold.on);
  EXPECT_EQ(PlayerOf(driver).teleportHold.target, (Vector3{10, 20, 30}));
  EXPECT_FALSE(PlayerOf(streamer).teleportHold.on);

  // A last reporter who has since taken another vehicle is no longer held.
  PlayerOf(driver).teleportHold = {};
  MakeDriver(driver, vehicle, other);
  EXPECT_EQ(Call("SetVehiclePos", vehicle, 10.0f, 20.0f, 30.0f).value, 1);
  // One message is expected, not two, because reading the payloads in the loop above already took
  // the first one. The client still streams the vehicle, so the move reaches it even though it
  // sits elsewhere.
  EXPECT_THAT(Payloads(driver, SetVehiclePosRpc), ElementsAre(kVehicle1At102030));
  // This proves something only because the hold was reset after the first move, which had left it
  // on.
  EXPECT_FALSE(PlayerOf(driver).teleportHold.on);
}

TEST_F(VehicleMotionNativesTest, ReadTheHeadingFromTheUpRowOrTheSpawnAngle) {
  const VehicleIndex vehicle = AddVehicle();
  const NativeOutcome spawned = Call("GetVehicleZAngle", vehicle, ByRef());
  EXPECT_EQ(spawned.value, 1);
  // Read before any row is written here, so the 90 comes from the vehicle as it was added.
  EXPECT_EQ(spawned.Float(1), 90.0f);
  const struct {
    Vector3 up;
    float degrees;
  } headings[] = {{{-1, 0, 0}, 90}, {{1, 0, 0}, 270}, {{0, 1, 0}, 0}, {{0, -1, 0}, 180}};
  // The heading follows from the up row's x and y alone, as atan2(-x, y) brought into 0 to 360.
  // For up (1, 0, 0) that is atan2(-1, 0), or -90, which reads as 270.
  for (const auto& [up, degrees] : headings) {
    VehicleOf(vehicle).placement.up = up;
    EXPECT_FLOAT_EQ(Call("GetVehicleZAngle", vehicle, ByRef()).Float(1), degrees);
  }

  // Turned 60 degrees about z: w first, then x, y and z.
  GameMatrix& placement = VehicleOf(vehicle).placement;
  // The rows are (cos 60, sin 60, 0) and (-sin 60, cos 60, 0), with z left as it was.
  placement.right = {0.5f, 0.8660254f, 0};
  placement.up = {-0.8660254f, 0.5f, 0};
  placement.at = {0, 0, 1};
  const NativeOutcome rotation =
      Call("GetVehicleRotationQuat", vehicle, ByRef(), ByRef(), ByRef(), ByRef());
  EXPECT_EQ(rotation.value, 1);
  // A quaternion holds half the angle: w is cos 30, or 0.866, and z is sin 30, or 0.5 in size.
  EXPECT_NEAR(rotation.Float(1), 0.8660254f, 1e-5);
  EXPECT_NEAR(rotation.Float(2), 0, 1e-5);
  EXPECT_NEAR(rotation.Float(3), 0, 1e-5);
  // The sign of z depends on which way the rotation is read, so only its size is checked.
  EXPECT_NEAR(std::abs(rotation.Float(4)), 0.5f, 1e-5);
}

TEST_F(VehicleMotionNativesTest, TurnAndPushOnlyThroughTheDriver) {
  const VehicleIndex vehicle = AddVehicle();
  const VehicleIndex other = AddVehicle();
  GameClient& driver = JoinStreaming("127.0.0.74", vehicle);
  GameClient& streamer = JoinStreaming("127.0.0.75", vehicle);

  // Nobody has reported it: the heading returns 1 all the same, the pushes 0.
  EXPECT_EQ(Call("SetVehicleZAngle", vehicle, 90.0f).value, 1);
  // Streaming the vehicle is not enough to be pushed with it; its driver field must name a player.
  EXPECT_EQ(Call("SetVehicleVelocity", vehicle, 1.0f, 2.0f, 3.0f).value, 0);
  EXPECT_EQ(Call("SetVehicleAngularVelocity", vehicle, 1.0f, 2.0f, 3.0f).value, 0);
  EXPECT_THAT(RpcIds(driver), IsEmpty());

  MakeDriver(driver, vehicle, vehicle);
  EXPECT_EQ(Call("SetVehicleZAngle", vehicle, 90.0f).value, 1);
  EXPECT_EQ(Call("SetVehicleVelocity", vehicle, 1.0f, 2.0f, 3.0f).value, 1);
  EXPECT_EQ(Call("SetVehicleAngularVelocity", vehicle, -1.0f, 0.5f, 0.0f).value, 1);
  EXPECT_THAT(Payloads(driver, SetVehicleZAngleRpc),
              ElementsAre(Bytes{0x01, 0x00, 0x00, 0x00, 0xB4, 0x42}));
  // Both pushes share one message id and are told apart by the first byte, 0 for velocity and 1
  // for angular velocity. Three floats follow, so 13 bytes in all, in the order of the calls.
  EXPECT_THAT(
      Payloads(driver, SetVehicleVelocityRpc),
      ElementsAre(
          Bytes{0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40},
          Bytes{0x01, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_THAT(RpcIds(streamer), IsEmpty());
  // The server's copy waits for the driver's report.
  EXPECT_EQ(Call("GetVehicleVelocity", vehicle, ByRef(7), ByRef(7), ByRef(7)).Float(1), 0.0f);
  VehicleOf(vehicle).velocity = {4, 5, 6};
  const NativeOutcome velocity = Call("GetVehicleVelocity", vehicle, ByRef(), ByRef(), ByRef());
  EXPECT_EQ(velocity.value, 1);
  EXPECT_EQ(velocity.Float(3), 6.0f);

  // The message names no vehicle, so a last reporter who now drives another gets none, and nor
  // does whoever holds the id of one who has left.
  MakeDriver(driver, vehicle, other);
  EXPECT_EQ(Call("SetVehicleVelocity", vehicle, 1.0f, 2.0f, 3.0f).value, 0);
  EXPECT_EQ(Call("SetVehicleAngularVelocity", vehicle, 1.0f, 2.0f, 3.0f).value, 0);
  VehicleOf(vehicle).driver = 999;
  EXPECT_EQ(Call("SetVehicleVelocity", vehicle, 1.0f, 2.0f, 3.0f).value, 0);
  EXPECT_THAT(Payloads(driver, SetVehicleVelocityRpc), IsEmpty());
}

TEST_F(VehicleMotionNativesTest, SendHealthAndDamageToTheStreamersAndRepairInThatOrder) {
  const VehicleIndex vehicle = AddVehicle();
  GameClient& streamer = JoinStreaming("127.0.0.76", vehicle);
  GameClient& stranger = Join("127.0.0.77");

  EXPECT_EQ(Call("SetVehicleHealth", vehicle, 500.0f).value, 1);
  EXPECT_THAT(Payloads(streamer, SetVehicleHealthRpc),
              ElementsAre(Bytes{0x01, 0x00, 0x00, 0x00, 0xFA, 0x43}));
  const NativeOutcome health = Call("GetVehicleHealth", vehicle, ByRef());
  EXPECT_EQ(health.value, 1);
  EXPECT_EQ(health.Float(1), 500.0f);

  // Only the low bytes of C and D are kept.
  EXPECT_EQ(Call("UpdateVehicleDamageStatus", vehicle, 0x01020304, 0x05060708, 300, 0x1FF).value,
            1);
  EXPECT_THAT(
      Payloads(streamer, VehicleDamageRpc),
      ElementsAre(Bytes{0x01, 0x00, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x2C, 0xFF}));
  const NativeOutcome damage =
      Call("GetVehicleDamageStatus", vehicle, ByRef(), ByRef(), ByRef(), ByRef());
  EXPECT_EQ(damage.value, 1);
  EXPECT_EQ(damage.Cell(1), 0x01020304);
  EXPECT_EQ(damage.Cell(2), 0x05060708);
  EXPECT_EQ(damage.Cell(3), 44);
  // The damage bytes read back unsigned, so this is 255 and not -1.
  EXPECT_EQ(damage.Cell(4), 255);

  Vehicle& record = VehicleOf(vehicle);
  // Filling every byte with 1 makes each one that the repair touches stand out: 4 and 5 become 0,
  // the door bytes 8 to 11 become 255, and the rest stay 1.
  record.params.fill(1);
  EXPECT_EQ(Call("RepairVehicle", vehicle).value, 1);
  EXPECT_EQ(record.health, 1000.0f);
  EXPECT_EQ(record.damageA, 0u);
  EXPECT_EQ(record.damageC, 0);
  EXPECT_EQ(record.params,
            (VehicleParamsBlock{1, 1, 1, 1, 0, 0, 1, 1, 255, 255, 255, 255, 1, 1, 1, 1}));
  Sync(streamer);
  // The list is read directly because the order between two kinds of message matters. The count
  // also shows that the changed parameter bytes are not sent, and the assertion stops the test
  // before a missing entry is indexed.
  ASSERT_EQ(streamer.Rpcs().size(), 2u);
  EXPECT_EQ(streamer.Rpcs()[0].id, SetVehicleHealthRpc);
  EXPECT_EQ(streamer.Rpcs()[0].payload, (Bytes{0x01, 0x00, 0x00, 0x00, 0x7A, 0x44}));
  EXPECT_EQ(streamer.Rpcs()[1].id, VehicleDamageRpc);
  EXPECT_EQ(streamer.Rpcs()[1].payload, (Bytes{0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Reading the list directly leaves the messages in it, so they are cleared by hand.
  streamer.Rpcs().clear();
  EXPECT_THAT(RpcIds(stranger), IsEmpty());
}

TEST_F(VehicleMotionNativesTest, HitchAndUnhitchTrailersOnlyOnTheClients) {
  const VehicleIndex tractor = AddVehicle(403);
  const VehicleIndex trailer = AddVehicle(435);
  GameClient& trailerStreamer = JoinStreaming("127.0.0.78", trailer);
  GameClient& tractorStreamer = JoinStreaming("127.0.0.79", tractor);

  EXPECT_EQ(Call("AttachTrailerToVehicle", trailer, tractor).value, 1);
  // The trailer was added second and has id 2, so its id leads and the tractor's follows. The
  // message goes to those who stream the trailer, not the tractor.
  EXPECT_THAT(Payloads(trailerStreamer, AttachTrailerToVehicleRpc),
              ElementsAre(Bytes{0x02, 0x00, 0x01, 0x00}));
  EXPECT_THAT(Payloads(tractorStreamer, AttachTrailerToVehicleRpc), IsEmpty());
  // Until the driver's reports name it, no trailer is hitched.
  EXPECT_EQ(Call("IsTrailerAttachedToVehicle", tractor).value, 0);
  EXPECT_EQ(Call("GetVehicleTrailer", tractor).value, 0);
  VehicleOf(tractor).trailer = trailer;
  EXPECT_EQ(Call("IsTrailerAttachedToVehicle", tractor).value, 1);
  EXPECT_EQ(Call("GetVehicleTrailer", tractor).value, trailer);
  // The stored marker for no trailer reads as 0 in scripts.
  VehicleOf(tractor).trailer = kNoVehicle;
  EXPECT_EQ(Call("IsTrailerAttachedToVehicle", tractor).value, 0);
  EXPECT_EQ(Call("GetVehicleTrailer", tractor).value, 0);

  // Detaching returns 1 and sends its message although the record names no trailer by now. This
  // time it goes to the tractor's streamers and carries the tractor's id alone.
  EXPECT_EQ(Call("DetachTrailerFromVehicle", tractor).value, 1);
  EXPECT_THAT(Payloads(tractorStreamer, DetachTrailerFromVehicleRpc),
              ElementsAre(Bytes{0x01, 0x00}));
  EXPECT_THAT(Payloads(trailerStreamer, DetachTrailerFromVehicleRpc), IsEmpty());
}

}  // namespace
