// Encryption of whole messages under a 16-byte key. A message is given a checksum and random
// padding up to a whole number of cipher blocks. One thread at a time may use an encryptor.
//
// `Encrypt` takes a message that is not empty and returns the bytes written to `output`, which
// needs room for `kMaxGrowth` bytes more than the message. `Decrypt` overwrites `input` and returns
// the message's length, or nothing, with `output` untouched, for a wrong length, checksum or
// padding count. In both, `input` and `output` may overlap. Without a key they give 0 and nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "crypto/aes.h"

inline constexpr size_t kCipherKeyBytes = 16;
using CipherKey = std::array<uint8_t, kCipherKeyBytes>;

// Encrypts the datagrams of a secured link, in 8-byte XTEA blocks.
class TEABlockEncryptor {
 public:
  static constexpr size_t kBlockBytes = 8;
  static constexpr size_t kMaxGrowth = 9;

  void SetKey(std::span<const uint8_t, kCipherKeyBytes> key);
  void UnsetKey() { key_.reset(); }
  bool IsKeySet() const { return key_.has_value(); }

  size_t Encrypt(std::span<const uint8_t> input, std::span<uint8_t> output) const;
  std::optional<size_t> Decrypt(std::span<uint8_t> input, std::span<uint8_t> output) const;

 private:
  std::optional<std::array<uint32_t, 4>> key_;
};

// Encrypts a block of data in chained 16-byte AES blocks.
class DataBlockEncryptor {
 public:
  static constexpr size_t kBlockBytes = kAesBlockBytes;
  static constexpr size_t kMaxGrowth = 21;

  void SetKey(std::span<const uint8_t, kCipherKeyBytes> key);
  void UnsetKey() { keys_.reset(); }
  bool IsKeySet() const { return keys_.has_value(); }

  size_t Encrypt(std::span<const uint8_t> input, std::span<uint8_t> output) const;
  std::optional<size_t> Decrypt(std::span<uint8_t> input, std::span<uint8_t> output) const;

 private:
  struct Keys {
    AesKey encryption;
    AesKey decryption;
    AesCipher cipher;
  };

  std::optional<Keys> keys_;
};
