// A running game whose scripts have the game natives, for the tests of the native families, with
// the payloads that a client got.
#pragma once

#include <vector>

#include "natives/game_natives.h"
#include "support/world/world_test.h"

inline void AttachGameNatives(ScriptMachine* machine) { RegisterGameNatives(machine); }

class GameNativesTest : public WorldTest {
 protected:
  void SetUp() override {
    SetNatives(AttachGameNatives);
    StartGame(nullptr);
  }

  // The payloads of that id that the client has got, after all that the game sent before.
  std::vector<Bytes> Got(GameClient& client, uint8_t id) {
    Sync(client);
    std::vector<Bytes> payloads;
    for (ReceivedRpc& rpc : Received(client, id)) payloads.push_back(rpc.payload);
    return payloads;
  }
};
