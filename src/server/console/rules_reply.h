// The answer to a browser's rules query: every rule variable with its value, in the console's
// order. It reads the console, so it belongs to the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "net/wire/player_id.h"

// The magic, the server's address and port, and the opcode, as the request had them.
inline constexpr size_t kQueryHeaderLength = 11;
using QueryHeader = std::span<const uint8_t, kQueryHeaderLength>;

// The header, the number of rules, then per rule its name and its value, each after its length in
// one byte and cut to 255 bytes. Numbers little-endian.
std::vector<uint8_t> RulesReply(QueryHeader header);

// Sends the reply from `socket` to `address`.
void WriteRulesReply(int socket, QueryHeader header, PlayerID address);
