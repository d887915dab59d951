// The process's shared Mersenne Twister. Any thread may draw from it. Its output is predictable:
// keys and secrets come from `FillWithSystemRandom`.
#pragma once

#include <cstdint>
#include <span>

// Seeds 2n and 2n + 1 give the same sequence. An unseeded generator starts as if seeded with 4357.
void SeedRandom(uint32_t seed);

uint32_t NextRandom();

// In [0, 1]: the 128 highest draws round up to 1.
float NextRandomFloat();

// Discards the words not yet handed out, and returns the first value of the next state.
uint32_t RefillRandomState();

// Fills `bytes` from the operating system's random source.
[[nodiscard]] bool FillWithSystemRandom(std::span<uint8_t> bytes);
