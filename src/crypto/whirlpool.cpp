#include "crypto/whirlpool.h"

#include <bit>

#include "crypto/galois_field.h"

namespace {

constexpr size_t kRounds = 10;
constexpr size_t kLengthBytes = 32;
constexpr size_t kSide = 8;

// Eight rows of eight bytes; a row's first column is its highest byte.
using Matrix = std::array<uint64_t, kSide>;

// The substitution is built from two boxes of four bits, E and R, and the inverse of E.
constexpr std::array<uint8_t, 256> MakeSubstitution() {
  constexpr uint8_t kE[16] = {1, 11, 9, 12, 13, 6, 15, 3, 14, 8, 7, 4, 10, 2, 5, 0};
  constexpr uint8_t kR[16] = {7, 12, 11, 13, 14, 4, 9, 15, 6, 3, 8, 10, 2, 5, 1, 0};
  uint8_t inverseE[16] = {};
  for (uint8_t x = 0; x < 16; ++x) inverseE[kE[x]] = x;

  std::array<uint8_t, 256> table{};
  for (size_t x = 0; x < table.size(); ++x) {
    const uint8_t high = kE[x / 16];
    const uint8_t low = inverseE[x % 16];
    const uint8_t r = kR[high ^ low];
    table[x] = static_cast<uint8_t>(kE[high ^ r] << 4 | inverseE[low ^ r]);
  }
  return table;
}

constexpr auto kSubstitution = MakeSubstitution();

// What a byte in the first column gives to its row once it is substituted and diffused; the other
// columns give rotations of it.
constexpr std::array<uint64_t, 256> MakeDiffusion() {
  constexpr uint8_t kCirculantRow[kSide] = {1, 1, 4, 1, 8, 5, 2, 9};
  constexpr uint32_t kPolynomial = 0x11D;
  std::array<uint64_t, 256> table{};
  for (size_t x = 0; x < table.size(); ++x) {
    for (const uint8_t factor : kCirculantRow) {
      table[x] = table[x] << 8 | GaloisMultiply(kSubstitution[x], factor, kPolynomial);
    }
  }
  return table;
}

constexpr auto kDiffusion = MakeDiffusion();

// Substitutes the bytes, moves column c down by c rows, diffuses the rows and adds the key.
Matrix Round(const Matrix& state, Matrix key) {
  for (size_t row = 0; row < kSide; ++row) {
    for (size_t column = 0; column < kSide; ++column) {
      const uint64_t source = state[(row + kSide - column) % kSide];
      const auto byte = static_cast<uint8_t>(source >> 8 * (kSide - 1 - column));
      key[row] ^= std::rotr(kDiffusion[byte], static_cast<int>(8 * column));
    }
  }
  return key;
}

auto CompressInto(WhirlpoolContext& context) {
  return [&context](const HashBlock& block) { WhirlpoolTransform(context, block); };
}

}  // namespace

void WhirlpoolInit(WhirlpoolContext& context) { context = {}; }

void WhirlpoolAddBits(WhirlpoolContext& context, const uint8_t* source, uint64_t bitCount) {
  context.buffer.AddBits(source, bitCount, CompressInto(context));
}

WhirlpoolDigest WhirlpoolFinal(WhirlpoolContext& context) {
  context.buffer.Finish(kLengthBytes, CompressInto(context));
  return DigestOfWords(context.hash);
}

void WhirlpoolTransform(WhirlpoolContext& context, const HashBlock& block) {
  Matrix message;
  LoadBlockWords(block, message);

  Matrix key = context.hash;
  Matrix state;
  for (size_t row = 0; row < kSide; ++row) state[row] = message[row] ^ key[row];
  for (size_t round = 0; round < kRounds; ++round) {
    const Matrix roundConstant{LoadBigEndian<uint64_t>(&kSubstitution[kSide * round])};
    key = Round(key, roundConstant);
    state = Round(state, key);
  }
  for (size_t row = 0; row < kSide; ++row) context.hash[row] ^= state[row] ^ message[row];
}
