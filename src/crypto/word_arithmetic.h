// The loops behind `BigUInt`, compiled once for all widths. A number is a run of 32-bit words, the
// least significant first. Results are cut to the words that they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

using Words = std::span<uint32_t>;
using ConstWords = std::span<const uint32_t>;

inline constexpr size_t kBitsPerWord = 32;
// The longest dividend.
inline constexpr size_t kMaxWords = 2048 / kBitsPerWord;

// The operands of these three have the same length.
bool WordsGreater(ConstWords a, ConstWords b);
// Returns the carry.
bool WordsAdd(Words a, ConstWords b);
// Returns the borrow.
bool WordsSubtract(Words a, ConstWords b);

void WordsShiftLeft(Words a, size_t bits);
void WordsShiftRight(Words a, size_t bits);

// The position of the highest one bit, counted from 1; 0 for the number 0.
size_t WordsBitLength(ConstWords a);

// `product` is zero on entry and overlaps neither factor.
void WordsMultiply(ConstWords a, ConstWords b, Words product);

// `quotient` is as long as `a` and `remainder` as `b`; both are zero on entry and overlap nothing.
// A divisor of 0 leaves both so.
void WordsDivMod(ConstWords a, ConstWords b, Words quotient, Words remainder);
