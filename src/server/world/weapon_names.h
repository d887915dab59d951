// The names that scripts and the death log give the weapons. Scripts compare them letter for
// letter, misspellings included. Any thread.
#pragma once

// Empty for an id that names no weapon.
const char* WeaponName(int weaponId);
