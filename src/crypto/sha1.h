// The SHA-1 digest (FIPS 180-1) of bytes or of a file. A hasher is a plain value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "crypto/hash_block_buffer.h"

inline constexpr size_t kSha1DigestBytes = 20;
using Sha1Digest = std::array<uint8_t, kSha1DigestBytes>;

class Sha1Hasher {
 public:
  using State = std::array<uint32_t, 5>;
  enum class Format { Hexadecimal = 0, Decimal = 1 };

  Sha1Hasher() { Restart(); }

  // Begins a new message. The last digest stays readable.
  void Restart();
  void AddBytes(std::span<const uint8_t> bytes);
  // Adds the file's bytes. False, with nothing added, unless all of them could be read.
  [[nodiscard]] bool HashFileContents(const std::string& path);
  // Takes the digest and wipes what is left of the message; `Restart` before adding more.
  void Finish();

  const Sha1Digest& DigestBytes() const { return digest_; }
  void CopyDigest(std::span<uint8_t, kSha1DigestBytes> output) const;
  // Appends the digest's bytes with blanks between them. An unknown format replaces `output` with
  // an error text.
  void FormatDigest(std::string& output, Format format) const;

  static void ProcessBlock(State& state, const HashBlock& block);

 private:
  State state_;
  HashBlockBuffer buffer_;
  Sha1Digest digest_{};
};

Sha1Digest Sha1Of(std::span<const uint8_t> bytes);
