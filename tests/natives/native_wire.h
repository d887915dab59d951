// The literal payloads that the natives' tests expect, written field by field, little-endian, so
// that the expected bytes come from the wire layout and not from the code under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "natives/game_natives.h"
#include "support/world/world_test.h"

class Wire {
 public:
  Wire& U8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  Wire& U16(uint16_t value) { return Little(value, 2); }
  Wire& U32(uint32_t value) { return Little(value, 4); }
  Wire& F32(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return U32(bits);
  }
  Wire& Text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  operator std::vector<uint8_t>() const { return bytes_; }

 private:
  Wire& Little(uint32_t value, int count) {
    for (int byte = 0; byte < count; ++byte)
      bytes_.push_back(static_cast<uint8_t>(value >> 8 * byte));
    return *this;
  }

  std::vector<uint8_t> bytes_;
};

// A running game whose scripts have the game natives.
class NativesTest : public WorldTest {
 protected:
  void SetUp() override { SetNatives(RegisterGameNativesOnly); }

  // The payloads of the RPCs of that id that the client has received since the last look.
  std::vector<Bytes> Payloads(GameClient& client, uint8_t rpc) {
    Sync(client);
    std::vector<Bytes> payloads;
    for (ReceivedRpc& received : Received(client, rpc)) payloads.push_back(received.payload);
    return payloads;
  }

  static void RegisterGameNativesOnly(ScriptMachine* machine) { RegisterGameNatives(machine); }
};
