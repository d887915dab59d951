/*
 * Computes SHA-256 over bytes that arrive in pieces, and builds the password hash on top of it.
 * The context holds the unfinished block and eight hash words; the buffer calls back into the
 * transform whenever a block is ready. Initialising, updating and finalising must run in that
 * order, because the starting hash words are set only by the first.
 */
#include "crypto/sha256.h"

#include <bit>

#include "base/bytes.h"
#include "crypto/hex_text.h"

namespace {

constexpr size_t kRounds = 64;
constexpr size_t kLengthBytes = 8;

// The fractional parts of the square roots of the first 8 primes.
constexpr std::array<uint32_t, 8> kInitialHash{0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                               0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// The fractional parts of the cube roots of the first 64 primes.
constexpr std::array<uint32_t, kRounds> kRoundConstants{
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

uint32_t BigSigma0(uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
uint32_t BigSigma1(uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
// The two small sigmas end in a plain shift, not a rotation, so the lowest bits of that term are
// dropped.
uint32_t SmallSigma0(uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
uint32_t SmallSigma1(uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
// Each bit of x picks the bit of y where it is 1 and of z where it is 0. For x = 1100, y = 1010
// and z = 0110 this gives 1010, and the majority below gives 1110.
uint32_t Choose(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (~x & z); }
uint32_t Majority(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (x & z) ^ (y & z); }

// The callback keeps a reference, so the context must outlive the call it is passed to.
auto CompressInto(Sha256Context& context) {
  return [&context](const HashBlock& block) { Sha256Transform(context, block); };
}

}  // namespace

void Sha256Init(Sha256Context& context) { context = {.buffer = {}, .hash = kInitialHash}; }

void Sha256Update(Sha256Context& context, std::span<const uint8_t> bytes) {
  context.buffer.AddBytes(bytes, CompressInto(context));
}

Sha256Digest Sha256Final(Sha256Context& context) {
  context.buffer.Finish(kLengthBytes, CompressInto(context));
  return DigestOfWords(context.hash);
}

void Sha256Transform(Sha256Context& context, const HashBlock& block) {
  std::array<uint32_t, kRounds> w;
  LoadBlockWords(block, w);
  // The block fills the first 16 words; each later word reaches back as far as 16 places, so the
  // order must be ascending.
  for (size_t t = 16; t < kRounds; ++t) {
    w[t] = SmallSigma1(w[t - 2]) + w[t - 7] + SmallSigma0(w[t - 15]) + w[t - 16];
  }

  auto working = context.hash;
  for (size_t t = 0; t < kRounds; ++t) {
    // These are copies of the words before the round. The assignment then moves each word one
    // place along, and only the first and fifth places receive newly mixed values.
    const auto [a, b, c, d, e, f, g, h] = working;
    const uint32_t t1 = h + BigSigma1(e) + Choose(e, f, g) + kRoundConstants[t] + w[t];
    const uint32_t t2 = BigSigma0(a) + Majority(a, b, c);
    working = {t1 + t2, a, b, c, d + t1, e, f, g};
  }
  for (size_t i = 0; i < working.size(); ++i) context.hash[i] += working[i];
}

std::string Sha256ToHex(const Sha256Digest& digest) { return ToHexUpper(digest); }

std::string Sha256PassHash(std::string_view password, std::string_view salt) {
  Sha256Context context;
  Sha256Init(context);
  // Two updates hash the same as one over the joined text: password "ab" with salt "c" gives the
  // digest of "abc". Swapping them would change the stored hashes.
  Sha256Update(context, AsBytes(password));
  Sha256Update(context, AsBytes(salt));
  return Sha256ToHex(Sha256Final(context));
}
