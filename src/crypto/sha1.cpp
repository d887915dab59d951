/*
 * Computes SHA-1 by passing bytes through a block buffer, which calls back to mix each block into
 * five state words. Finishing stores the digest apart from the state, so it can still be copied or
 * formatted after the state is cleared.
 */
#include "crypto/sha1.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>

#include "base/file.h"
#include "crypto/hex_text.h"

namespace {

constexpr size_t kSteps = 80;
constexpr size_t kLengthBytes = 8;
constexpr size_t kFileChunkBytes = 8000;

// The step's function of b, c and d, plus its constant.
uint32_t StepTerm(size_t step, uint32_t b, uint32_t c, uint32_t d) {
  if (step < 20) return ((b & c) | (~b & d)) + 0x5A827999;
  if (step < 40) return (b ^ c ^ d) + 0x6ED9EBA1;
  if (step < 60) return ((b & c) | (b & d) | (c & d)) + 0x8F1BBCDC;
  return (b ^ c ^ d) + 0xCA62C1D6;
}

auto CompressInto(Sha1Hasher::State& state) {
  return [&state](const HashBlock& block) { Sha1Hasher::ProcessBlock(state, block); };
}

}  // namespace

void Sha1Hasher::Restart() {
  state_ = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  buffer_ = {};
}

void Sha1Hasher::AddBytes(std::span<const uint8_t> bytes) {
  buffer_.AddBytes(bytes, CompressInto(state_));
}

bool Sha1Hasher::HashFileContents(const std::string& path) {
  const File file = OpenFile(path, "rb");
  struct stat status;
  // The loop below trusts the reported size, which has that meaning for a regular file but not for
  // a pipe or a device.
  if (!file || fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) return false;

  // Reading goes into a copy, so a failure halfway leaves this hasher unchanged. An empty file
  // skips the loop and succeeds.
  Sha1Hasher extended = *this;
  std::array<uint8_t, kFileChunkBytes> buffer;
  for (auto left = static_cast<uint64_t>(status.st_size); left > 0;) {
    const std::span chunk(buffer.data(), std::min<uint64_t>(left, buffer.size()));
    // The chunk is requested as a single item, so a partial read counts as failure. A file of
    // 20000 bytes is read as 8000, 8000 and 4000.
    if (std::fread(chunk.data(), chunk.size(), 1, file.get()) != 1) return false;
    extended.AddBytes(chunk);
    left -= chunk.size();
  }
  *this = extended;
  return true;
}

void Sha1Hasher::Finish() {
  buffer_.Finish(kLengthBytes, CompressInto(state_));
  digest_ = DigestOfWords(state_);
  state_ = {};
}

void Sha1Hasher::CopyDigest(std::span<uint8_t, kSha1DigestBytes> output) const {
  std::copy(digest_.begin(), digest_.end(), output.begin());
}

void Sha1Hasher::FormatDigest(std::string& output, Format format) const {
  if (format != Format::Hexadecimal && format != Format::Decimal) {
    output = "Error: Unknown report type!";
    return;
  }
  // The loop needs references: the address tells the first byte, which gets no blank before it.
  // Bytes 10 and 255 become "0A FF" or "10 255".
  for (const uint8_t& byte : digest_) {
    if (&byte != digest_.data()) output += ' ';
    output += format == Format::Hexadecimal ? ToHexUpper({&byte, 1}) : std::to_string(byte);
  }
}

void Sha1Hasher::ProcessBlock(State& state, const HashBlock& block) {
  std::array<uint32_t, kSteps> w;
  LoadBlockWords(block, w);
  for (size_t t = 16; t < kSteps; ++t) {
    w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  }

  auto [a, b, c, d, e] = state;
  for (size_t t = 0; t < kSteps; ++t) {
    const uint32_t next = std::rotl(a, 5) + StepTerm(t, b, c, d) + e + w[t];
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = next;
  }
  // The old state is added back modulo 2^32, which chains this block to the ones before it.
  state = {state[0] + a, state[1] + b, state[2] + c, state[3] + d, state[4] + e};
}

Sha1Digest Sha1Of(std::span<const uint8_t> bytes) {
  Sha1Hasher hasher;
  hasher.AddBytes(bytes);
  hasher.Finish();
  return hasher.DigestBytes();
}
