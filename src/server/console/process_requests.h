// What a console line may ask of the process around the game: the main loop reads these after each
// tick. Any thread may set them.
#pragma once

#include <atomic>

// The server shuts down after the current tick.
extern std::atomic<bool> StopRequested;
// The running gamemode ends after the current tick, and the selected one follows it.
extern std::atomic<bool> GameModeExitRequested;
