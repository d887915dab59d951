// Natives through which the tests' scripts reach the running game (the one `TheGame()` names) and
// tell the test what they saw. Each fixture lists those its scripts call, under the names they
// call them by.
#pragma once

#include <vector>

#include "vm/lib/library_native.h"

namespace world_natives {

// What `Note` recorded since the test began, one entry of values a call.
std::vector<std::vector<cell>>& Noted();

// Note(values...) records its values in `Noted()`.
cell Note(const LibraryCall& call);
// Kicks the player as the server does, with his leave announced.
cell KickPlayer(cell player);
// Removes the player at once.
cell RemovePlayer(cell player);
cell CreateVehicle(cell model);
cell DestroyVehicle(cell vehicle);

}  // namespace world_natives
