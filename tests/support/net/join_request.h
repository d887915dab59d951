// The join RPCs that a game client and a bot send once their link is up, right in every field
// unless a test changes one. `Payload` writes them as the clients do.
//
//   JoinRequest join = JoinRequest::ForPlayer(client.StartupValue(), "Alice");
//   join.name = "x y";
//   client.SendRpc(JoinRequest::kPlayerRpc, join.Payload());
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/wire/bit_stream.h"

struct JoinRequest {
  static constexpr uint8_t kPlayerRpc = 252;
  static constexpr uint8_t kBotRpc = 54;
  static constexpr uint8_t kModByte = 1;

  // A key whose serial is `serial`, as hexadecimal digits.
  static std::string KeyOfSerial(uint64_t serial);

  static JoinRequest ForPlayer(uint32_t startupValue, std::string name);
  static JoinRequest ForBot(uint32_t startupValue, std::string name);

  net::BitStream Payload() const;

  bool isBot = false;
  uint32_t versionMarker = 0;
  uint8_t modByte = kModByte;
  std::string name;
  uint32_t response = 0;
  // A player's alone.
  std::string key;
  // Not written when there is none, as an old client leaves it out.
  std::optional<std::string> version = "0.3.7";
};
