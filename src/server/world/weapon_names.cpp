/*
 * Turns a weapon id into its name by indexing a fixed table.
 */
#include "server/world/weapon_names.h"

#include <array>

namespace {

// The position is the id, so the empty strings hold the places of ids without a name: dropping the
// three after Molotov Cocktail, id 18, would move Colt 45 from 22 to 19.
constexpr std::array<const char*, 55> kWeaponNames{
    "",  // 0: fists.
    "Brass Knuckles",
    "Golf Club",
    "Nite Stick",
    "Knife",
    "Baseball Bat",
    "Shovel",
    "Pool Cue",
    "Katana",
    "Chainsaw",
    "Dildo",
    "Dildo",
    "Vibrator",
    "Vibrator",
    "Flowers",
    "Cane",
    "Grenade",
    "Teargas",
    "Molotov Cocktail",
    "",
    "",
    "",
    "Colt 45",
    "Silenced Pistol",
    "Desert Eagle",
    "Shotgun",
    "Sawn-off Shotgun",
    "Combat Shotgun",
    "UZI",
    "MP5",
    "AK47",
    "M4",
    "TEC9",
    "Rifle",
    "Sniper Rifle",
    "Rocket Launcher",
    "Heat Seaker",
    "Flamethrower",
    "Minigun",
    "Satchel Explosives",
    "Bomb",
    "Spray Can",
    "Fire Extinguisher",
    "Camera",
    "Night Vision",
    "Thermal Goggles",
    "Parachute",
    "",
    "",
    "Vehicle",
    "",
    "",
    "",
    "Drowned",
    "Splat",
};

}  // namespace

// Never null: 54 gives Splat, while -1 and 55 give the empty string.
const char* WeaponName(int weaponId) {
  if (weaponId < 0 || weaponId >= static_cast<int>(kWeaponNames.size())) return "";
  return kWeaponNames[weaponId];
}
