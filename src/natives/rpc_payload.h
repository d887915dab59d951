// What the natives' RPC payloads share: the ordering channels and the text with a length byte.
// Main thread only, like every native.
#pragma once

#include <cstdint>
#include <string_view>

#include "net/wire/bit_stream.h"

// Almost every RPC of the natives travels on the world's channel; texts meant to be read (client
// messages, chat lines, death messages and game texts) on the message channel.
inline constexpr uint8_t kNativeWorldChannel = 2;
inline constexpr uint8_t kNativeMessageChannel = 3;

inline constexpr size_t kMaxShortTextLength = 255;

// A length byte and the text. A longer text is cut to what the byte can count, so that the length
// never wraps and the client never reads fewer bytes than follow.
inline void WriteShortText(net::BitStream& payload, std::string_view text) {
  text = text.substr(0, kMaxShortTextLength);
  payload.Write<uint8_t>(static_cast<uint8_t>(text.size()));
  payload.WriteBytes(text);
}
