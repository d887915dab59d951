// A running game whose scripts have the game natives, for the tests of the native families.
#pragma once

#include "natives/game_natives.h"
#include "support/world/world_test.h"

inline void AttachGameNatives(ScriptMachine* machine) { RegisterGameNatives(machine); }

// Starts the game without a gamemode; a test that needs one overrides `SetUp`.
class GameNativesTest : public WorldTest {
 protected:
  GameNativesTest() { SetNatives(AttachGameNatives); }
  void SetUp() override { StartGame(nullptr); }
};
