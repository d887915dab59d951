// Weapons, ammunition and money as scripts give and read them.
#include <climits>

#include "natives/weapon_natives.h"
#include "tests/natives/player_natives_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using WeaponNativesTest = PlayerNativesTest;

// Each setter sends one message, and its payload shows how wide each field is. The read at 500
// rounds also takes the messages out, which the emptiness checks at the end rely on.
TEST_F(WeaponNativesTest, SettersSendTheirFieldsToThePlayerAlone) {
  EXPECT_EQ(Call("GivePlayerWeapon", id_, 24, 500).value, 1);
  EXPECT_EQ(Call("ResetPlayerWeapons", id_).value, 1);
  EXPECT_EQ(Call("SetPlayerArmedWeapon", id_, -1).value, 1);
  // The weapon goes out as a single byte: 256 + 24 is 0x118, whose low byte is 24.
  EXPECT_EQ(Call("SetPlayerAmmo", id_, 256 + 24, 70000).value, 1);
  // Weapon and ammunition take four bytes each here, low byte first, so 500 (0x1F4) arrives as F4
  // 01 00 00.
  EXPECT_THAT(Payloads(*client_, GivePlayerWeaponRpc),
              ElementsAre(Bytes{24, 0, 0, 0, 0xF4, 0x01, 0, 0}));
  EXPECT_THAT(Payloads(*client_, ResetPlayerWeaponsRpc), ElementsAre(Bytes{}));
  EXPECT_THAT(Payloads(*client_, SetPlayerArmedWeaponRpc),
              ElementsAre(Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  // Ammunition 70000 goes out as its low 16 bits, 4464.
  EXPECT_THAT(Payloads(*client_, SetPlayerAmmoRpc), ElementsAre(Bytes{24, 0x70, 0x11}));
  EXPECT_THAT(Payloads(*second_, GivePlayerWeaponRpc), IsEmpty());

  // One argument list serves all four setters, though ResetPlayerWeapons needs only the id.
  for (const char* setter :
       {"GivePlayerWeapon", "ResetPlayerWeapons", "SetPlayerArmedWeapon", "SetPlayerAmmo"}) {
    EXPECT_EQ(Call(setter, kOffline, 24, 1).value, 0) << setter;
  }
  // The earlier payloads were already taken out, so anything found here would come from the
  // refused calls.
  EXPECT_THAT(Payloads(*client_, GivePlayerWeaponRpc), IsEmpty());
  EXPECT_THAT(Payloads(*client_, SetPlayerAmmoRpc), IsEmpty());
}

TEST_F(WeaponNativesTest, WeaponReadersTakeWhatTheClientReported) {
  // The weapon shares its byte with keys in the top two bits: 0xC0 | 31 is 0xDF, and its low six
  // bits give 31 again.
  Self().onFootReport.weaponAndKeys = 0xC0 | 31;
  Self().SetState(PlayerState::Driver);
  // The on-foot weapon stands in every state.
  EXPECT_EQ(Call("GetPlayerWeapon", id_).value, 31);
  // A missing player gives -1 here but 0 from GetPlayerAmmo, so scripts can't test both natives
  // for the same failure value.
  EXPECT_EQ(Call("GetPlayerWeapon", kOffline).value, -1);

  Self().currentWeapon = 31;
  // Weapon 31 belongs to slot 5, so the reader must go from the current weapon to its slot to find
  // this count.
  Self().ammo[5] = 0x1FFFF;
  EXPECT_EQ(Call("GetPlayerAmmo", id_).value, -1);  // The low 16 bits, sign-extended.
  Self().currentWeapon = 20;                        // A weapon without a slot.
  EXPECT_EQ(Call("GetPlayerAmmo", id_).value, 0);
  EXPECT_EQ(Call("GetPlayerAmmo", kOffline).value, 0);

  // The weapon state is the top two bits: 0x95 shifted right by 6 is 2, and the low six bits
  // (0x15) must not leak into it.
  Self().aimReport.zoomAndWeaponState = 0x80 | 0x15;
  // The player is still a driver from the call above, and in that state the reported bits are
  // ignored. The same report gives 2 once he is on foot.
  EXPECT_EQ(Call("GetPlayerWeaponState", id_).value, -1);
  Self().SetState(PlayerState::OnFoot);
  EXPECT_EQ(Call("GetPlayerWeaponState", id_).value, 2);
  EXPECT_EQ(Call("GetPlayerWeaponState", kOffline).value, -1);
}

TEST_F(WeaponNativesTest, GetPlayerWeaponDataReadsSlots0To12) {
  Self().weapons[5] = 31;
  // The low 16 bits are 0x8000, which sign-extend to -32768.
  Self().ammo[5] = 0x18000;
  // Slot 0 holds a weapon other than slot 5's, so the read of slot 256 below can be seen to land
  // on slot 0.
  Self().weapons[0] = 1;
  Self().ammo[0] = 1;
  const NativeOutcome slot5 = Call("GetPlayerWeaponData", id_, 5, OutBuffer(1), OutBuffer(1));
  EXPECT_EQ(slot5.value, 1);
  EXPECT_EQ(slot5.Cell(2), 31);
  EXPECT_EQ(slot5.Cell(3), -32768);
  // The slot is the cell's low 8 bits.
  const NativeOutcome slot256 = Call("GetPlayerWeaponData", id_, 256, OutBuffer(1), OutBuffer(1));
  EXPECT_EQ(slot256.value, 1);
  EXPECT_EQ(slot256.Cell(2), 1);

  // Two separate refusals: a connected player with slot 13, one past the last, and an absent
  // player with the valid slot 0. The -7 in both outputs must survive.
  for (const cell id : {id_, kOffline}) {
    const cell slot = id == id_ ? 13 : 0;
    const NativeOutcome refused =
        Call("GetPlayerWeaponData", id, slot, CellArray({-7}), CellArray({-7}));
    EXPECT_EQ(refused.value, 0);
    EXPECT_EQ(refused.Cell(2), -7);
    EXPECT_EQ(refused.Cell(3), -7);
  }
}

TEST_F(WeaponNativesTest, GetWeaponNameNamesWeaponsUpTo54) {
  // The result counts the characters written without the terminator: 12 for the whole name, and 4
  // when a buffer of 5 cells must keep one for the zero.
  const NativeOutcome eagle = Call("GetWeaponName", 24, OutBuffer(32), 32);
  EXPECT_EQ(eagle.value, 12);
  EXPECT_EQ(eagle.Text(1), "Desert Eagle");
  const NativeOutcome cut = Call("GetWeaponName", 24, OutBuffer(5), 5);
  EXPECT_EQ(cut.value, 4);
  EXPECT_EQ(cut.Text(1), "Dese");
  // A negative weapon passes and names nothing; one above 54 writes nothing at all.
  const NativeOutcome negative = Call("GetWeaponName", -1, OutBuffer(3, "xx"), 3);
  EXPECT_EQ(negative.value, 0);
  // An empty name still writes its terminator, so only the first cell changes and the old 'x'
  // stays behind it.
  EXPECT_THAT(negative.Cells(1), ElementsAre(0, 'x', 0));
  const NativeOutcome above = Call("GetWeaponName", 55, OutBuffer(3, "xx"), 3);
  EXPECT_EQ(above.value, 0);
  EXPECT_THAT(above.Cells(1), ElementsAre('x', 'x', 0));
}

TEST_F(WeaponNativesTest, MoneyChangesTheServersCopyAndSendsTheAmount) {
  EXPECT_EQ(Call("GivePlayerMoney", id_, -100).value, 1);
  EXPECT_EQ(Call("GetPlayerMoney", id_).value, -100);
  // The amount is sent as a signed 32-bit value, low byte first: -100 is 0xFFFFFF9C.
  EXPECT_THAT(Payloads(*client_, GivePlayerMoneyRpc), ElementsAre(Bytes{0x9C, 0xFF, 0xFF, 0xFF}));

  // The sum wraps at 32 bits.
  Players().money[id_] = INT_MAX;
  EXPECT_EQ(Call("GivePlayerMoney", id_, 1).value, 1);
  EXPECT_EQ(Call("GetPlayerMoney", id_).value, INT_MIN);
  // The client gets the amount given, 1, and not the wrapped total.
  EXPECT_THAT(Payloads(*client_, GivePlayerMoneyRpc), ElementsAre(Bytes{1, 0, 0, 0}));

  EXPECT_EQ(Call("ResetPlayerMoney", id_).value, 1);
  EXPECT_EQ(Players().money[id_], 0);
  EXPECT_THAT(Payloads(*client_, ResetPlayerMoneyRpc), ElementsAre(Bytes{}));
  EXPECT_THAT(Payloads(*second_, GivePlayerMoneyRpc), IsEmpty());

  Players().money[IdOf(*second_)] = 5;
  EXPECT_EQ(Call("GivePlayerMoney", kOffline, 5).value, 0);
  EXPECT_EQ(Call("ResetPlayerMoney", kOffline).value, 0);
  EXPECT_EQ(Call("GetPlayerMoney", kOffline).value, 0);
  EXPECT_THAT(Payloads(*client_, GivePlayerMoneyRpc), IsEmpty());
}

}  // namespace
