// The Whirlpool hash (ISO/IEC 10118-3) of a message of any number of bits. A context is a plain
// value.
#pragma once

#include <array>
#include <cstdint>

#include "crypto/hash_block_buffer.h"

using WhirlpoolDigest = std::array<uint8_t, 64>;

struct WhirlpoolContext {
  HashBlockBuffer buffer;
  std::array<uint64_t, 8> hash{};
};

// Comes first, and again after `WhirlpoolFinal`.
void WhirlpoolInit(WhirlpoolContext& context);
// Takes the most significant bit of each byte first.
void WhirlpoolAddBits(WhirlpoolContext& context, const uint8_t* source, uint64_t bitCount);
WhirlpoolDigest WhirlpoolFinal(WhirlpoolContext& context);

// Compresses one block into the hash words.
void WhirlpoolTransform(WhirlpoolContext& context, const HashBlock& block);
