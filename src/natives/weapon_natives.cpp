/*
 * Weapon natives send an RPC to the player's client and leave the server's own record of weapons
 * as it is, so a read straight after a give still shows the last report. Reads come from the
 * on-foot report, the aim report and the player's slot arrays. Money works differently: its
 * natives use the player pool's array, and both writers change the entry there before they send.
 * The table at the end ties the functions to their script names.
 */
#include "natives/weapon_natives.h"

#include <cstdint>

#include "natives/binding.h"
#include "natives/native_rpc.h"
#include "natives/world_lookups.h"
#include "server/world/player_pool.h"
#include "server/world/weapon_names.h"

namespace {

// The low 6 bits of the report's byte are the weapon id; the bits above are masked off, so 0x98
// reads as weapon 24.
constexpr uint8_t kWeaponIdBits = 0x3F;
// Shifts the low 6 bits out, so a value of 0xC5 gives state 3.
constexpr int kWeaponStateShift = 6;
constexpr cell kHighestWeaponId = 54;

// Counts read back as their low 16 bits, sign-extended: scripts compare them with -1.
cell AmmunitionOf(const Player& player, int slot) {
  // A stored 65535 reads back as -1, and 40000 as -25536.
  return static_cast<int16_t>(player.ammo[slot]);
}

bool GivePlayerWeapon(const Player& player, int32_t weapon, int32_t ammunition) {
  SendToPlayer(player, GivePlayerWeaponRpc, RpcPayload(weapon, ammunition));
  return true;
}

bool ResetPlayerWeapons(const Player& player) {
  SendToPlayer(player, ResetPlayerWeaponsRpc);
  return true;
}

bool SetPlayerArmedWeapon(const Player& player, int32_t weapon) {
  SendToPlayer(player, SetPlayerArmedWeaponRpc, RpcPayload(weapon));
  return true;
}

// Both parameters are narrower here than in GivePlayerWeapon, and the payload is built from them
// as typed, so changing a type may change the message.
bool SetPlayerAmmo(const Player& player, uint8_t weapon, uint16_t ammunition) {
  SendToPlayer(player, SetPlayerAmmoRpc, RpcPayload(weapon, ammunition));
  return true;
}

// The on-foot report's weapon in every state: scripts read it in vehicles too.
cell GetPlayerWeapon(const Player& player) {
  return player.onFootReport.weaponAndKeys & kWeaponIdBits;
}

cell GetPlayerAmmo(const Player& player) {
  // The slot follows currentWeapon, not the on-foot report that GetPlayerWeapon reads. A weapon
  // without a slot gives a negative one and counts as 0 rounds.
  const int slot = GetWeaponSlot(player.currentWeapon);
  return slot < 0 ? 0 : AmmunitionOf(player, slot);
}

bool GetPlayerWeaponData(const Player& player, uint8_t slot, Ref<cell> weapon,
                         Ref<cell> ammunition) {
  // The slot is unsigned, so this one bound protects both arrays. A refused slot leaves both
  // references unwritten.
  if (slot >= kWeaponSlots) return false;
  weapon = player.weapons[slot];
  ammunition = AmmunitionOf(player, slot);
  return true;
}

cell GetPlayerWeaponState(const Player& player) {
  // In any state but on foot the result is -1, the same as the failure value in the table.
  if (player.State() != PlayerState::OnFoot) return -1;
  return player.aimReport.zoomAndWeaponState >> kWeaponStateShift;
}

// A negative weapon passes and names nothing.
cell GetWeaponName(cell weapon, StringRef destination, cell size) {
  // An id above 54 returns before Store runs, so the script's buffer keeps its old contents.
  if (weapon > kHighestWeaponId) return 0;
  return destination.Store(WeaponName(weapon), size);
}

// The client is sent the amount, not the total, and its next report overwrites the server's copy.
// The sum wraps at 32 bits, as the client's does.
bool GivePlayerMoney(const Player& player, int32_t amount) {
  int32_t& money = player.Game().playerPool->money[player.id];
  // Adding as unsigned makes the wrap well defined, where signed overflow would not be: 2147483647
  // plus 1 becomes -2147483648.
  money = static_cast<int32_t>(static_cast<uint32_t>(money) + static_cast<uint32_t>(amount));
  SendToPlayer(player, GivePlayerMoneyRpc, RpcPayload(amount));
  return true;
}

cell GetPlayerMoney(const Player& player) { return player.Game().playerPool->money[player.id]; }

bool ResetPlayerMoney(const Player& player) {
  // The server's copy is cleared as well, so GetPlayerMoney answers 0 without waiting for the
  // client.
  player.Game().playerPool->money[player.id] = 0;
  SendToPlayer(player, ResetPlayerMoneyRpc);
  return true;
}

constexpr ScriptNativeEntry kWeaponNatives[] = {
    Native<GetWeaponName>("GetWeaponName"),
    Native<GivePlayerMoney>("GivePlayerMoney"),
    Native<GetPlayerMoney>("GetPlayerMoney"),
    Native<ResetPlayerMoney>("ResetPlayerMoney"),
    Native<ResetPlayerWeapons>("ResetPlayerWeapons"),
    Native<GivePlayerWeapon>("GivePlayerWeapon"),
    Native<SetPlayerArmedWeapon>("SetPlayerArmedWeapon"),
    Native<GetPlayerWeapon, OnFailure<-1>>("GetPlayerWeapon"),
    Native<GetPlayerAmmo>("GetPlayerAmmo"),
    Native<SetPlayerAmmo>("SetPlayerAmmo"),
    Native<GetPlayerWeaponData>("GetPlayerWeaponData"),
    Native<GetPlayerWeaponState, OnFailure<-1>>("GetPlayerWeaponState"),
};

}  // namespace

std::span<const ScriptNativeEntry> WeaponNatives() { return kWeaponNatives; }
