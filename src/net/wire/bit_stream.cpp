/*
 * Packs values into a run of bits, highest bit of each byte first, and reads them back. Writes
 * append at `numberOfBitsUsed` and reads advance `readOffset` over the same buffer, so one stream
 * can do both. The buffer is the inline array, an owned heap block or bytes borrowed from the
 * caller; borrowed bytes are copied before the stream has to enlarge them. A read that lacks bits
 * returns false, while a size beyond the limit or a failed allocation ends the process.
 */
#include "net/wire/bit_stream.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace net {
namespace {

// Moving or inserting a member stops the build here: the layout is part of what this type
// promises, in full where pointers have 4 bytes.
static_assert(offsetof(BitStream, numberOfBitsUsed) == 0);
static_assert(offsetof(BitStream, numberOfBitsAllocated) == 4);
static_assert(offsetof(BitStream, readOffset) == 8);
static_assert(sizeof(void*) != 4 ||
              (offsetof(BitStream, buffer) == 12 && offsetof(BitStream, ownsBuffer) == 16 &&
               offsetof(BitStream, inlineBuffer) == 17 && sizeof(BitStream) == 276));

constexpr int kMaxBits = 8 * BitStream::kMaxBytes;

// A stream that cannot be held is as fatal as any other lack of memory.
int CheckedBitCount(int64_t bitCount) {
  // Callers compute the count in 64 bits, so that eight times a large length is tested before it
  // could overflow an `int`.
  if (bitCount > kMaxBits) std::abort();
  return static_cast<int>(bitCount);
}

// A null block makes a new one. `byteCount` must be above zero, since `realloc` may answer zero
// with null, which would abort. Callers need not test the result.
uint8_t* ResizeBlock(uint8_t* block, int byteCount) {
  void* const resized = std::realloc(block, static_cast<size_t>(byteCount));
  if (resized == nullptr) std::abort();
  return static_cast<uint8_t*>(resized);
}

// What the compressed form leaves out: the bytes that only extend the sign.
uint8_t FillerByte(bool isUnsigned) { return isUnsigned ? 0x00 : 0xFF; }

// Clients rely on a size above 1 wrapping, not being clamped.
uint16_t PackQuaternionComponent(float component) {
  // A size of 1 gives 65535; 1.5 gives 98302, which wraps to 32766.
  const double scaled = std::fabs(double{component}) * 65535;
  // The bound keeps the conversion defined. NaN and infinity fail the comparison and give 0.
  return scaled < 0x1p31 ? static_cast<uint16_t>(static_cast<uint32_t>(scaled)) : 0;
}

}  // namespace

BitStream::BitStream(int initialBytes) {
  if (initialBytes > kInlineBytes) Reallocate(CheckedBitCount(int64_t{8} * initialBytes));
}

// With `copy` the bytes become the stream's own, inline when they fit. Without it the stream works
// on the caller's memory, which must outlive that use and is not freed here.
BitStream::BitStream(unsigned char* bytes, unsigned length, bool copy) {
  const int bitCount = bytes != nullptr ? CheckedBitCount(int64_t{8} * length) : 0;
  if (copy && bitCount > 0) {
    if (bitCount > numberOfBitsAllocated) Reallocate(bitCount);
    std::memcpy(buffer, bytes, length);
  } else {
    // An empty copy starts with a null buffer that counts as owned; the first write that needs
    // room allocates it through `Reallocate`.
    buffer = copy ? nullptr : bytes;
    ownsBuffer = copy;
    numberOfBitsAllocated = bitCount;
  }
  numberOfBitsUsed = bitCount;
}

BitStream& BitStream::operator=(const BitStream& other) {
  if (this == &other) return *this;
  // Without this the copied bits would be written into memory that belongs to someone else.
  if (!ownsBuffer) ResetToInlineBuffer();
  RewindWrite();
  PutBits(other.buffer, other.numberOfBitsUsed, /*rightAligned=*/false);
  readOffset = other.readOffset;
  return *this;
}

BitStream& BitStream::operator=(BitStream&& other) noexcept {
  if (this == &other) return *this;
  ResetToInlineBuffer();
  // Inline bytes live inside the other object and must be copied; a heap block or borrowed pointer
  // just changes hands. Either way the other stream ends up empty and usable.
  if (other.buffer == other.inlineBuffer) {
    std::memcpy(inlineBuffer, other.inlineBuffer, other.Bytes().size());
  } else {
    buffer = std::exchange(other.buffer, other.inlineBuffer);
    ownsBuffer = std::exchange(other.ownsBuffer, true);
    numberOfBitsAllocated = std::exchange(other.numberOfBitsAllocated, 8 * kInlineBytes);
  }
  numberOfBitsUsed = std::exchange(other.numberOfBitsUsed, 0);
  readOffset = std::exchange(other.readOffset, 0);
  return *this;
}

// Touches no byte outside the two runs of bits. The bits in front of `toOffset` stay, and the rest
// of the last byte becomes zero.
void BitStream::CopyBits(uint8_t* to, unsigned toOffset, const uint8_t* from, unsigned fromOffset,
                         unsigned bitCount) {
  // The bits up to the next byte boundary of the target: for offset 13, unsigned `-13 % 8` is 3.
  // After them whole bytes can be stored.
  if (const unsigned head = std::min(-toOffset % 8, bitCount); head != 0) {
    StoreBits(to, toOffset, BitsAt(from, fromOffset, head), head);
    toOffset += head;
    fromOffset += head;
    bitCount -= head;
  }
  to += toOffset / 8;
  from += fromOffset / 8;
  const unsigned shift = fromOffset % 8;
  const size_t wholeBytes = bitCount / 8;

  if (shift == 0) {
    std::memcpy(to, from, wholeBytes);
  } else if (wholeBytes < sizeof(uint64_t)) {
    for (size_t i = 0; i < wholeBytes; ++i) to[i] = BitsAt(from + i, shift, 8);
  } else {
    const auto copyWord = [&](size_t at) {
      uint64_t word;
      std::memcpy(&word, from + at, sizeof word);
      // Swapped, the word has its first bit on top. Shifting by 3 frees the 3 lowest bits, which
      // come from the top of the ninth byte. That byte is still inside the source run, because
      // `shift` is not 0 here.
      word = SwapBytes(SwapBytes(word) << shift | from[at + sizeof word] >> (8 - shift));
      std::memcpy(to + at, &word, sizeof word);
    };
    // The last word overlaps the one before it, which spares a loop over the odd bytes.
    const size_t lastWord = wholeBytes - sizeof(uint64_t);
    // For 20 bytes the loop copies words at 0 and 8, and the last goes to 12, writing bytes 12 to
    // 15 twice with the same values.
    for (size_t at = 0; at < lastWord; at += sizeof(uint64_t)) copyWord(at);
    copyWord(lastWord);
  }

  if (const unsigned tail = bitCount % 8; tail != 0) {
    StoreBits(to + wholeBytes, 0, BitsAt(from + wholeBytes, shift, tail), tail);
  }
}

// Right-aligned input keeps the bits of its last, partial byte at the low end. Twelve bits from AB
// 0C go out as AB, then the nibble C. Null or a count of zero or less writes nothing.
void BitStream::PutBits(const void* bytes, int bitCount, bool rightAligned) {
  if (bytes == nullptr || bitCount <= 0) return;
  GrowBy(bitCount);
  const auto* const source = static_cast<const uint8_t*>(bytes);
  const int lowBits = rightAligned ? bitCount % 8 : 0;
  CopyBits(buffer, numberOfBitsUsed, source, 0, bitCount - lowBits);
  numberOfBitsUsed += bitCount - lowBits;
  if (lowBits != 0) WriteBits(source[bitCount / 8], lowBits);
}

void BitStream::WriteBytesSlowly(const void* bytes, int byteCount) {
  if (byteCount > 0) PutBits(bytes, CheckedBitCount(int64_t{8} * byteCount));
}

// Goes from the highest byte down, with one flag bit per byte that equals the filler. An unsigned
// 32-bit 5 takes three flags, the nibble flag and 4 bits: 8 in all. For 500, two bytes are left
// out, then a zero flag precedes the two remaining bytes: 19 bits.
void BitStream::WriteCompressed(const void* bytes, int sizeInBits, bool isUnsigned) {
  if (bytes == nullptr || sizeInBits < 8) return;
  const auto* const value = static_cast<const uint8_t*>(bytes);
  // Signed values shrink only when negative: -1 in 32 bits takes 8 bits, but 5 takes 33, as its
  // zero top byte is no filler.
  const uint8_t filler = FillerByte(isUnsigned);
  for (int i = sizeInBits / 8 - 1; i > 0; --i) {
    Write(value[i] == filler);
    if (value[i] != filler) return WriteBytes(value, i + 1);
  }
  const bool fitsNibble = HighBits(value[0], 4) == HighBits(filler, 4);
  Write(fitsNibble);
  WriteBits(value[0], fitsNibble ? 4 : 8);
}

void BitStream::WriteCompressed(float value) {
  // NaN is sent as -1, for `clamp` would pass it on and its conversion to an integer is undefined.
  const double clamped = std::isnan(value) ? -1 : std::clamp(value, -1.0f, 1.0f);
  Write(static_cast<uint16_t>((clamped + 1) * 32767.5));
}

// Takes 52 bits: four signs and three sizes of 16 bits. Only the sign of `w` is sent, so a reader
// has to work out its size from unit length.
void BitStream::WritePackedQuaternion(float w, float x, float y, float z) {
  WriteBits(static_cast<uint8_t>((w < 0) << 3 | (x < 0) << 2 | (y < 0) << 1 | (z < 0)), 4);
  for (const float component : {x, y, z}) Write(PackQuaternionComponent(component));
}

void BitStream::WritePackedVector(float x, float y, float z) {
  constexpr float kShortestWithDirection = 0.00001f;
  const float length = std::sqrt(x * x + y * y + z * z);
  Write(length);
  // A vector too short to have a direction is sent as its length alone, which also avoids dividing
  // by zero. (3, 0, 4) goes out as 5, then 0.6, 0 and 0.8.
  if (length > kShortestWithDirection) {
    for (const float component : {x, y, z}) WriteCompressed(component / length);
  }
}

void BitStream::AppendBitsFrom(BitStream& source, int bitCount) {
  // Asking for more than the source has left takes what there is, without an error.
  bitCount = std::min(bitCount, source.UnreadBits());
  if (bitCount <= 0) return;
  GrowBy(bitCount);
  CopyBits(buffer, numberOfBitsUsed, source.buffer, source.readOffset, bitCount);
  numberOfBitsUsed += bitCount;
  source.readOffset += bitCount;
}

// Reads all the bits or none: on failure neither the destination nor the position changes.
bool BitStream::GetBits(void* bytes, int bitCount, bool rightAlign) {
  if (bytes == nullptr || bitCount <= 0 || bitCount > UnreadBits()) return false;
  auto* const destination = static_cast<uint8_t*>(bytes);
  CopyBits(destination, 0, buffer, readOffset, bitCount);
  // Undoes the right alignment of `PutBits`: twelve bits arrive as AB C0 and become AB 0C.
  if (rightAlign && bitCount % 8 != 0) destination[bitCount / 8] >>= 8 - bitCount % 8;
  readOffset += bitCount;
  return true;
}

bool BitStream::ReadBytes(void* bytes, int byteCount) {
  // Reading nothing still fails off a byte boundary or beyond the written end.
  if (byteCount == 0) return readOffset % 8 == 0 && readOffset <= numberOfBitsUsed;
  return byteCount > 0 && byteCount <= kMaxBytes && GetBits(bytes, 8 * byteCount);
}

bool BitStream::AlignAndReadBytes(void* bytes, int byteCount) {
  if (byteCount <= 0) return false;
  // The position stays aligned even when the read then fails.
  AlignRead();
  return ReadBytes(bytes, byteCount);
}

void BitStream::SkipBits(int bitCount) {
  // A negative count goes back. The upper limit is the largest stream, not the written end, so the
  // position may pass that end.
  readOffset = static_cast<int>(std::clamp<int64_t>(int64_t{readOffset} + bitCount, 0, kMaxBits));
}

// Mirrors `WriteCompressed`, so size and signedness must be those of the writer. On failure some
// flags may be consumed and some high bytes already filled.
bool BitStream::ReadCompressedBytes(void* bytes, int sizeInBits, bool isUnsigned) {
  if (bytes == nullptr || sizeInBits < 8) return false;
  auto* const value = static_cast<uint8_t*>(bytes);
  const uint8_t filler = FillerByte(isUnsigned);
  for (int i = sizeInBits / 8 - 1; i > 0; --i) {
    bool isFiller;
    if (!Read(isFiller)) return false;
    if (!isFiller) return ReadBytes(value, i + 1);
    value[i] = filler;
  }
  bool fitsNibble;
  if (!Read(fitsNibble) || !ReadBits(value[0], fitsNibble ? 4 : 8)) return false;
  if (fitsNibble) value[0] |= HighBits(filler, 4);
  return true;
}

void BitStream::SetBitsUsed(int bitCount) {
  bitCount = std::max(bitCount, 0);
  // Bits between the old end and the new one are not written, so their content is whatever the
  // buffer held. For borrowed bytes the caller answers for the room.
  if (ownsBuffer) GrowBy(bitCount - numberOfBitsUsed);
  numberOfBitsUsed = bitCount;
}

void BitStream::SetBitsAllocated(int bitCount) {
  bitCount = std::max(bitCount, 0);
  // A smaller count changes the number alone and gives no memory back.
  if (ownsBuffer && bitCount > numberOfBitsAllocated) Reallocate(bitCount);
  numberOfBitsAllocated = bitCount;
}

void BitStream::SetBuffer(uint8_t* bytes) {
  // Handing the stream its own heap block must not free it.
  if (bytes == buffer) return;
  if (OwnsHeapBlock()) std::free(buffer);
  buffer = bytes;
  ownsBuffer = false;
  // For other pointers the counts stay as they were, so the caller sets them to suit the new
  // bytes.
  if (bytes == nullptr) numberOfBitsUsed = numberOfBitsAllocated = 0;
}

void BitStream::MakeOwnedCopy() {
  if (ownsBuffer) return;
  // The two counts can be set apart from each other; the larger one keeps all the bytes that
  // either covers.
  const int byteCount = BitsToBytes(std::max(numberOfBitsAllocated, numberOfBitsUsed));
  const uint8_t* const borrowed = buffer;
  buffer = byteCount > 0 ? ResizeBlock(nullptr, byteCount) : nullptr;
  std::copy_n(borrowed, byteCount, buffer);
  ownsBuffer = true;
}

int BitStream::CopyOut(std::vector<uint8_t>& bytes) const {
  bytes.assign(buffer, buffer + BytesUsed());
  return numberOfBitsUsed;
}

void BitStream::DumpBits() const {
  if (numberOfBitsUsed == 0) std::fputs("No bits", stdout);
  for (int bit = 0; bit < numberOfBitsUsed; ++bit) {
    std::putchar('0' + BitsAt(buffer, bit, 1));
    if (bit % 8 == 7 || bit == numberOfBitsUsed - 1) std::putchar(' ');
  }
  std::putchar('\n');
}

void BitStream::AssertStreamEmpty() const { assert(readOffset == numberOfBitsUsed); }

void BitStream::ReverseByteOrder(const uint8_t* source, uint8_t* destination, int byteCount) {
  if (byteCount > 0) std::reverse_copy(source, source + byteCount, destination);
}

// Leaves `numberOfBitsUsed` and `readOffset` alone; the assignments that call it set them
// afterwards.
void BitStream::ResetToInlineBuffer() {
  if (OwnsHeapBlock()) std::free(buffer);
  buffer = inlineBuffer;
  ownsBuffer = true;
  numberOfBitsAllocated = 8 * kInlineBytes;
}

void BitStream::Grow(int bitCount) {
  if (bitCount <= 0) return;
  const int needed = CheckedBitCount(int64_t{numberOfBitsUsed} + bitCount);
  // The bits still fit in the last byte already there: from 12 to 15 bits both need 2 bytes.
  // Borrowed bytes then stay borrowed.
  if (BitsToBytes(needed) <= BitsToBytes(numberOfBitsAllocated)) {
    numberOfBitsAllocated = needed;
  } else {
    MakeOwnedCopy();
    // Doubling keeps many small writes from moving the block each time; above half the limit it
    // goes straight to the limit, which `2 * needed` would exceed.
    Reallocate(needed <= kMaxBits / 2 ? 2 * needed : kMaxBits);
  }
}

// Gives an owned stream room for `bitCount` bits, and never less than it has written.
void BitStream::Reallocate(int bitCount) {
  const int byteCount = BitsToBytes(std::max(bitCount, numberOfBitsUsed));
  // Covers a null buffer too. The buffer must be owned, since borrowed bytes may not go to
  // `realloc`; `Grow` therefore makes its copy first.
  if (buffer != inlineBuffer) {
    buffer = ResizeBlock(buffer, byteCount);
  } else if (byteCount > kInlineBytes) {
    buffer = ResizeBlock(nullptr, byteCount);
    std::memcpy(buffer, inlineBuffer, kInlineBytes);
  }
  numberOfBitsAllocated = bitCount;
}

}  // namespace net
