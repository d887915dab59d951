/*
 * Wraps a message in a checked, padded frame and encrypts that frame in place, with XTEA or AES.
 * Both encryptors share the code that writes and reads frames and differ in the layout values they
 * give it. Encrypting builds the frame first and then runs the cipher over it; decrypting runs the
 * cipher over the input and then checks the frame before any output is written.
 */
#include "crypto/block_encryptor.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/byte_order.h"
#include "base/random.h"
#include "crypto/packet_checksum.h"

namespace {

// A frame is: the check value over all that follows it, random salt, one byte with random bits
// above the padding count, that much random padding, and the message.
struct Framing {
  size_t blockBytes;
  size_t checkBytes;
  size_t saltBytes;
  uint32_t (*checkValue)(uint32_t checksum);

  constexpr size_t CountOffset() const { return checkBytes + saltBytes; }
  constexpr size_t HeaderBytes() const { return CountOffset() + 1; }
  // The worst case is one byte more than fits, which costs a block less one byte in padding: 2 + 7
  // = 9 for TEA, 6 + 15 = 21 for AES.
  constexpr size_t MaxGrowth() const { return HeaderBytes() + blockBytes - 1; }
  constexpr bool IsWholeBlocks(size_t bytes) const { return bytes > 0 && bytes % blockBytes == 0; }
};

// Enough for the longest padding, 15 bytes in a 16-byte block.
constexpr int kPaddingCountBits = 4;

// The single check byte is the low byte of this value, whose upper half also depends on the sum's
// lowest four bits: 0xA7 gives 0xD7.
constexpr Framing kTeaFraming{.blockBytes = TEABlockEncryptor::kBlockBytes,
                              .checkBytes = 1,
                              .saltBytes = 0,
                              .checkValue = [](uint32_t sum) { return sum ^ (sum << 4); }};
constexpr Framing kAesFraming{.blockBytes = DataBlockEncryptor::kBlockBytes,
                              .checkBytes = 4,
                              .saltBytes = 1,
                              .checkValue = [](uint32_t sum) { return sum; }};
static_assert(kTeaFraming.MaxGrowth() == TEABlockEncryptor::kMaxGrowth);
static_assert(kAesFraming.MaxGrowth() == DataBlockEncryptor::kMaxGrowth);

// A frame carries the first `checkBytes` of these.
std::array<uint8_t, 4> CheckOf(const Framing& framing, std::span<const uint8_t> frame) {
  PacketChecksum checksum;
  checksum.Add(frame.subspan(framing.checkBytes));
  std::array<uint8_t, 4> check;
  StoreLittleEndian(framing.checkValue(checksum.Sum()), check.data());
  return check;
}

// An 11-byte message under AES makes 6 + 11 = 17 bytes, an overhang of 1, so 15 bytes of padding
// bring the frame to 32. A 10-byte one fits exactly and gets none.
std::span<uint8_t> WriteFrame(const Framing& framing, std::span<const uint8_t> input,
                              std::span<uint8_t> output) {
  assert(!input.empty());
  const size_t overhang = (framing.HeaderBytes() + input.size()) % framing.blockBytes;
  const size_t padding = overhang == 0 ? 0 : framing.blockBytes - overhang;
  const size_t start = framing.HeaderBytes() + padding;
  assert(start + input.size() <= output.size());
  const std::span<uint8_t> frame = output.first(start + input.size());

  // The message moves first, because the buffers may overlap and the header bytes could overwrite
  // it.
  std::memmove(frame.data() + start, input.data(), input.size());
  for (size_t i = framing.checkBytes; i < start; ++i) frame[i] = static_cast<uint8_t>(NextRandom());
  uint8_t& count = frame[framing.CountOffset()];
  // Keeps four random bits above the count: a random 0xA7 with 1 byte of padding becomes 0x71.
  count = static_cast<uint8_t>(count << kPaddingCountBits | padding);
  // Comes last, as the checksum covers the salt, count, padding and message.
  std::copy_n(CheckOf(framing, frame).begin(), framing.checkBytes, frame.begin());
  return frame;
}

std::optional<size_t> ReadFrame(const Framing& framing, std::span<const uint8_t> frame,
                                std::span<uint8_t> output) {
  const size_t padding = frame[framing.CountOffset()] % (1 << kPaddingCountBits);
  const size_t start = framing.HeaderBytes() + padding;
  // The size test also keeps the subtraction below from wrapping: a count of 7 in an 8-byte TEA
  // frame gives a start of 9.
  if (start > frame.size() ||
      std::memcmp(CheckOf(framing, frame).data(), frame.data(), framing.checkBytes) != 0) {
    return std::nullopt;
  }
  const size_t length = frame.size() - start;
  if (length > output.size()) return std::nullopt;
  if (length > 0) std::memmove(output.data(), frame.data() + start, length);
  return length;
}

using TeaKey = std::array<uint32_t, 4>;

constexpr uint32_t kTeaCycles = 32;
constexpr uint32_t kTeaRoundConstant = 0x9E3779B9;

uint32_t TeaMix(uint32_t half, uint32_t sum, uint32_t keyWord) {
  return (((half << 4) ^ (half >> 5)) + half) ^ (sum + keyWord);
}

// The running sum picks the key words: the first cycle uses key[0] and, after the addition,
// key[3].
void TeaEncryptBlock(const TeaKey& key, uint8_t* block) {
  auto y = LoadLittleEndian<uint32_t>(block);
  auto z = LoadLittleEndian<uint32_t>(block + sizeof y);
  uint32_t sum = 0;
  for (uint32_t cycle = 0; cycle < kTeaCycles; ++cycle) {
    y += TeaMix(z, sum, key[sum & 3]);
    sum += kTeaRoundConstant;
    z += TeaMix(y, sum, key[(sum >> 11) & 3]);
  }
  StoreLittleEndian(y, block);
  StoreLittleEndian(z, block + sizeof y);
}

void TeaDecryptBlock(const TeaKey& key, uint8_t* block) {
  auto y = LoadLittleEndian<uint32_t>(block);
  auto z = LoadLittleEndian<uint32_t>(block + sizeof y);
  // The sum that encryption ends with, 0xC6EF3720 modulo 2^32. The loop undoes the steps in
  // reverse, z before y.
  uint32_t sum = kTeaRoundConstant * kTeaCycles;
  for (uint32_t cycle = 0; cycle < kTeaCycles; ++cycle) {
    z -= TeaMix(y, sum, key[(sum >> 11) & 3]);
    sum -= kTeaRoundConstant;
    y -= TeaMix(z, sum, key[sum & 3]);
  }
  StoreLittleEndian(y, block);
  StoreLittleEndian(z, block + sizeof y);
}

// The AES chain starts at the first block, which holds the salt, and then runs from the last block
// backwards: each block is mixed with the one that follows it, counting round the end.
void MixWithNextBlock(std::span<uint8_t> frame, size_t offset) {
  const size_t next = (offset + kAesBlockBytes) % frame.size();
  // XOR undoes itself, so encryption and decryption can both use this.
  for (size_t i = 0; i < kAesBlockBytes; ++i) frame[offset + i] ^= frame[next + i];
}

}  // namespace

void TEABlockEncryptor::SetKey(std::span<const uint8_t, kCipherKeyBytes> key) {
  TeaKey& words = key_.emplace();
  for (size_t i = 0; i < words.size(); ++i) {
    words[i] = LoadLittleEndian<uint32_t>(&key[i * sizeof(uint32_t)]);
  }
}

size_t TEABlockEncryptor::Encrypt(std::span<const uint8_t> input, std::span<uint8_t> output) const {
  if (!key_) return 0;
  const std::span<uint8_t> frame = WriteFrame(kTeaFraming, input, output);
  for (size_t at = 0; at < frame.size(); at += kBlockBytes) TeaEncryptBlock(*key_, &frame[at]);
  return frame.size();
}

std::optional<size_t> TEABlockEncryptor::Decrypt(std::span<uint8_t> input,
                                                 std::span<uint8_t> output) const {
  // An empty input is refused here too, so ReadFrame can count on a whole block that holds the
  // count byte.
  if (!key_ || !kTeaFraming.IsWholeBlocks(input.size())) return std::nullopt;
  for (size_t at = 0; at < input.size(); at += kBlockBytes) TeaDecryptBlock(*key_, &input[at]);
  return ReadFrame(kTeaFraming, input, output);
}

void DataBlockEncryptor::SetKey(std::span<const uint8_t, kCipherKeyBytes> key) {
  Keys& keys = keys_.emplace();
  AesMakeKey(&keys.encryption, AesDirection::Encrypt, key);
  AesMakeKey(&keys.decryption, AesDirection::Decrypt, key);
  // ECB because the chaining is done in this class, one block per call; the random vector goes
  // unused.
  AesCipherInit(&keys.cipher, AesMode::Ecb, nullptr);
}

size_t DataBlockEncryptor::Encrypt(std::span<const uint8_t> input,
                                   std::span<uint8_t> output) const {
  if (!keys_) return 0;
  const std::span<uint8_t> frame = WriteFrame(kAesFraming, input, output);
  const auto encryptBlock = [&](size_t at) {
    const std::span<uint8_t> block = frame.subspan(at, kBlockBytes);
    AesBlockEncrypt(&keys_->cipher, &keys_->encryption, block, block);
  };
  encryptBlock(0);
  // For 48 bytes the order is 0, 32, 16: block 32 is mixed with the encrypted block 0, then block
  // 16 with the encrypted block 32.
  for (size_t at = frame.size() - kBlockBytes; at > 0; at -= kBlockBytes) {
    MixWithNextBlock(frame, at);
    encryptBlock(at);
  }
  return frame.size();
}

std::optional<size_t> DataBlockEncryptor::Decrypt(std::span<uint8_t> input,
                                                  std::span<uint8_t> output) const {
  if (!keys_ || !kAesFraming.IsWholeBlocks(input.size())) return std::nullopt;
  const auto decryptBlock = [&](size_t at) {
    const std::span<uint8_t> block = input.subspan(at, kBlockBytes);
    AesBlockDecrypt(&keys_->cipher, &keys_->decryption, block, block);
  };
  // Goes upwards so that the next block is still ciphertext when it is mixed in. Block 0 waits
  // until the end because the last block needs it encrypted.
  for (size_t at = kBlockBytes; at < input.size(); at += kBlockBytes) {
    decryptBlock(at);
    MixWithNextBlock(input, at);
  }
  decryptBlock(0);
  return ReadFrame(kAesFraming, input, output);
}
