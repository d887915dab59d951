// The values that the server and the game client must agree on. To serve a client that was built
// with other values, replace them in client_constants.cpp; nothing else depends on what they are.
#pragma once

#include <array>
#include <cstdint>

// Maps a received byte to the plain one. It must be a permutation: clients apply its inverse.
extern const std::array<uint8_t, 256> kSubstitutionTable;
// XORed with the server's port, it gives the key of the scrambling.
extern const uint16_t kPortKeyConstant;
// The bits of each plain byte that enter a datagram's check byte.
extern const uint8_t kCheckMask;

// A client XORs the server's cookie with it before sending the cookie back.
extern const uint16_t kCookieConstant;

struct Challenge {
  const char* text;
  const char* answer;
};
extern const std::array<Challenge, 256> kChallenges;

// A join RPC opens with its version marker, and returns the server's start-up value XOR its mask.
extern const uint32_t kPlayerVersionMarker;
extern const uint16_t kPlayerResponseMask;
extern const uint32_t kBotVersionMarker;
extern const uint16_t kBotResponseMask;

// The key of a genuine client is a multiple of it.
extern const uint32_t kClientKeyModulus;
