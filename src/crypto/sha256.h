// SHA-256 (FIPS 180-4), and the password hash that scripts make with it. A context is a plain
// value.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/hash_block_buffer.h"

using Sha256Digest = std::array<uint8_t, 32>;

struct Sha256Context {
  HashBlockBuffer buffer;
  std::array<uint32_t, 8> hash{};
};

// Comes first, and again after `Sha256Final`.
void Sha256Init(Sha256Context& context);
void Sha256Update(Sha256Context& context, std::span<const uint8_t> bytes);
Sha256Digest Sha256Final(Sha256Context& context);

// Compresses one block into the hash words.
void Sha256Transform(Sha256Context& context, const HashBlock& block);

// 64 upper-case digits.
std::string Sha256ToHex(const Sha256Digest& digest);

// One round over the password and then the salt, with nothing between them, as hexadecimal text.
// The hashes that scripts have stored rely on exactly this.
std::string Sha256PassHash(std::string_view password, std::string_view salt);
