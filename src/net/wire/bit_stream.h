// The growable bit buffer in which every message and datagram is built and parsed. Bits fill each
// byte from the most significant down, values travel as their little-endian memory bytes, and
// nothing is aligned unless an operation says so. One thread uses a stream at a time.
//
// message_writer.h and message_reader.h write and read whole runs of fields.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

static_assert(std::endian::native == std::endian::little, "values travel in memory order");

// The bytes that hold `bitCount` bits.
template <std::integral Count>
constexpr Count BitsToBytes(Count bitCount) {
  return static_cast<Count>(bitCount / 8 + (bitCount % 8 != 0 ? 1 : 0));
}

// A value that travels as its memory bytes: a number, an enum, an array or a packed record. A bool
// is one bit instead, and a pointer, a string view or a span would only send an address.
template <typename T>
concept WireValue = std::is_trivially_copyable_v<T> && !std::same_as<T, bool> &&
                    !std::is_pointer_v<T> && !std::is_null_pointer_v<T> && !requires(T view) {
  view.substr(0);
}
&&!requires(T view) { view.subspan(0); };

namespace net {

// Fields in stream order in the low `count` bits of `bits`, the first field highest.
struct BitField {
  uint64_t bits = 0;
  unsigned count = 0;

  // This field, then `next`, as one field of at most 64 bits.
  constexpr BitField Then(BitField next) const {
    return {bits << next.count | next.bits, count + next.count};
  }
};

class BitStream {
 public:
  static constexpr int kInlineBytes = 256;
  // The bit counts are 32-bit. Asking a stream to hold more ends the process.
  static constexpr int kMaxBytes = INT32_MAX / 8;

  // Not defaulted, so that `BitStream{}` does not spend time clearing the inline buffer.
  BitStream() {}
  explicit BitStream(int initialBytes);

  // A stream that holds `length` written bytes. Without `copy` it borrows them: they must outlive
  // it, and writes land in them until the stream has to grow.
  BitStream(unsigned char* bytes, unsigned length, bool copy);
  BitStream(char* bytes, unsigned length, bool copy)
      : BitStream(reinterpret_cast<unsigned char*>(bytes), length, copy) {}
  // A stream that holds a copy of `bytes`.
  explicit BitStream(std::span<const uint8_t> bytes) { WriteBytes(bytes); }

  // A copy owns its bits and has the same read position.
  BitStream(const BitStream& other) { *this = other; }
  BitStream& operator=(const BitStream& other);
  BitStream(BitStream&& other) noexcept { *this = std::move(other); }
  BitStream& operator=(BitStream&& other) noexcept;

  ~BitStream() {
    if (OwnsHeapBlock()) ResetToInlineBuffer();
  }

  // Every write appends, and leaves the rest of its last byte zero. Later bytes are not touched,
  // so a field at a byte boundary can be filled in afterwards with `SetBitsUsed`.

  // Takes its value by copy, so that a field of a packed record may be passed.
  template <WireValue T>
  void Write(T value);
  void Write(std::same_as<bool> auto bit) { WriteBits(bit ? 1 : 0, 1); }
  void WriteBitOne() { Write(true); }
  void WriteBitZero() { Write(false); }
  // The low `bitCount` (1 to 8) bits of `value`.
  void WriteBits(uint8_t value, int bitCount);
  // Of a last partial byte, takes the low bits when `rightAligned` and the high bits otherwise.
  void PutBits(const void* bytes, int bitCount, bool rightAligned = true);

  void WriteBytes(const void* bytes, int byteCount);
  void WriteBytes(std::span<const uint8_t> bytes) { WriteBytes(bytes.data(), Count(bytes)); }
  void WriteBytes(std::string_view text) { WriteBytes(text.data(), Count(text)); }
  void AlignAndWriteBytes(const void* bytes, int byteCount) {
    AlignWrite();
    WriteBytes(bytes, byteCount);
  }
  void AlignAndWriteBytes(std::span<const uint8_t> bytes) {
    AlignAndWriteBytes(bytes.data(), Count(bytes));
  }
  void AlignWrite();

  // The `count` bits of `field`, at most `kMaxFieldBits`.
  void WriteField(BitField field) {
    if (field.count != 0) AppendField(field.bits, field.count);
  }
  // The `count` bits of `field`, at most 64, then zero bits up to the next byte boundary, with one
  // store where the stream's last partial byte leaves room for them.
  void WriteFieldAligned(BitField field);

  // Spends one bit on each high byte (and on the lowest byte's high nibble) that is all zeros, or
  // all ones for a signed integer.
  void WriteCompressed(const void* bytes, int sizeInBits, bool isUnsigned);
  template <std::integral T>
  void WriteCompressed(T value);
  // 16 bits for a value clamped to [-1, 1].
  void WriteCompressed(float value);

  // 52 bits: the four signs, then the sizes of x, y and z. The receiver works out w.
  void WritePackedQuaternion(float w, float x, float y, float z);
  // The length, then, unless that is next to nothing, the direction in three compressed floats.
  void WritePackedVector(float x, float y, float z);

  // Moves up to `bitCount` unread bits of `source` here, and advances its read position.
  void AppendBitsFrom(BitStream& source, int bitCount);
  void AppendAllFrom(BitStream& source) { AppendBitsFrom(source, source.numberOfBitsUsed); }

  // Makes room for `bitCount` more bits. Ends the process when there is no memory for them.
  void GrowBy(int bitCount) {
    if (bitCount > numberOfBitsAllocated - numberOfBitsUsed) [[unlikely]] {
      Grow(bitCount);
    }
  }

  // A read that finds too few bits returns false and changes nothing, unless it says otherwise.

  template <WireValue T>
  bool Read(T& value);
  bool Read(bool& bit);
  // `bitCount` (1 to 8) bits into the low bits of `value`.
  bool ReadBits(uint8_t& value, int bitCount);
  // False for 0 bits. A last partial byte is shifted down to its low bits when `rightAlign`.
  bool GetBits(void* bytes, int bitCount, bool rightAlign = true);
  // Unchecked: only for callers that know that a bit remains.
  bool GetBit() {
    const unsigned index = static_cast<unsigned>(readOffset++);
    return (buffer[index / 8] & (0x80 >> index % 8)) != 0;
  }

  // Reading 0 bytes succeeds only at a byte boundary.
  bool ReadBytes(void* bytes, int byteCount);
  bool ReadBytes(std::span<uint8_t> bytes) { return ReadBytes(bytes.data(), Count(bytes)); }
  // False for 0 bytes. The alignment stays done when too few bits follow it.
  bool AlignAndReadBytes(void* bytes, int byteCount);
  bool AlignAndReadBytes(std::span<uint8_t> bytes) {
    return AlignAndReadBytes(bytes.data(), Count(bytes));
  }
  void AlignRead() { SkipBits(-readOffset & 7); }
  // May pass the end, after which every read fails.
  void SkipBits(int bitCount);

  // On failure, what was read until then stays consumed and part of the value may be filled.
  bool ReadCompressedBytes(void* bytes, int sizeInBits, bool isUnsigned);
  template <std::integral T>
  bool ReadCompressed(T& value) {
    return ReadCompressedBytes(&value, 8 * sizeof value, std::is_unsigned_v<T>);
  }

  int BytesUsed() const { return BitsToBytes(numberOfBitsUsed); }
  int UnreadBits() const { return std::max(numberOfBitsUsed - readOffset, 0); }
  // The written bytes, valid until the next write.
  std::span<const uint8_t> Bytes() const { return {buffer, static_cast<size_t>(BytesUsed())}; }

  void Clear() { numberOfBitsUsed = readOffset = 0; }
  void RewindWrite() { numberOfBitsUsed = 0; }
  void RewindRead() { readOffset = 0; }
  // Cuts back or extends the written length, without clearing any bit.
  void SetBitsUsed(int bitCount);
  void SetBitsAllocated(int bitCount);
  // Borrows the caller's memory. The counts stay: `SetBitsAllocated` tells its size.
  void SetBuffer(uint8_t* bytes);
  void MakeOwnedCopy();
  // Copies the written bytes and returns the number of written bits.
  int CopyOut(std::vector<uint8_t>& bytes) const;

  // Prints the written bits to standard output.
  void DumpBits() const;
  void AssertStreamEmpty() const;

  static void ReverseByteOrder(const uint8_t* source, uint8_t* destination, int byteCount);
  static constexpr bool NeedsByteSwap() { return std::endian::native != std::endian::little; }

  // The most bits that one field write takes.
  static constexpr unsigned kMaxFieldBits = 57;
  // What `Write(value)` and `WriteCompressed(value)` append, as a field.
  template <WireValue T>
  requires(sizeof(T) <= sizeof(uint32_t)) static BitField FieldOf(T value);
  template <std::integral T>
  requires(sizeof(T) <= sizeof(uint32_t)) static BitField CompressedFieldOf(T value);

  // Plug-ins pass streams of their own, so the fields keep this order and heap blocks come from
  // malloc. Read them freely, but change them through the operations above.
  int32_t numberOfBitsUsed = 0;
  int32_t numberOfBitsAllocated = 8 * kInlineBytes;
  int32_t readOffset = 0;
  uint8_t* buffer = inlineBuffer;
  bool ownsBuffer = true;
  uint8_t inlineBuffer[kInlineBytes];

 private:
  static int Count(const auto& bytes) { return static_cast<int>(bytes.size()); }

  // The top `bitCount` (0 to 8) bits of `byte`, in their places.
  static uint8_t HighBits(uint8_t byte, unsigned bitCount) {
    return static_cast<uint8_t>(byte & (0xFF00 >> bitCount));
  }
  // Between memory order and a word whose top bit is the first in the stream.
  static uint64_t SwapBytes(uint64_t word) { return __builtin_bswap64(word); }
  // `bitCount` (1 to 8) bits from bit `offset` on, in the low bits of the result.
  static uint8_t BitsAt(const uint8_t* bytes, unsigned offset, unsigned bitCount);
  static void StoreBits(uint8_t* bytes, unsigned offset, uint8_t value, unsigned bitCount);
  // The top `byteCount` (1 to 8) bytes of `word`, the highest first.
  static void StoreHighBytes(uint8_t* bytes, uint64_t word, unsigned byteCount);
  // Appends the low `bitCount` bits of `bits`, the highest first, with one store of the bytes they
  // fall in, so that a run of small fields costs one write. `bitCount` is 1 to `kMaxFieldBits`, or
  // up to the 64 bits less those of the stream's last partial byte.
  void AppendField(uint64_t bits, unsigned bitCount);
  friend class BitFieldWriter;
  void WriteBytesSlowly(const void* bytes, int byteCount);
  static void CopyBits(uint8_t* to, unsigned toOffset, const uint8_t* from, unsigned fromOffset,
                       unsigned bitCount);

  bool OwnsHeapBlock() const { return ownsBuffer && buffer != inlineBuffer; }
  void ResetToInlineBuffer();
  void Grow(int bitCount);
  void Reallocate(int bitCount);
};

inline uint8_t BitStream::BitsAt(const uint8_t* bytes, unsigned offset, unsigned bitCount) {
  const uint8_t* const at = bytes + offset / 8;
  const unsigned end = offset % 8 + bitCount;
  const unsigned pair = unsigned{at[0]} << 8 | (end > 8 ? at[1] : 0u);
  return static_cast<uint8_t>(pair >> (16 - end) & ((1u << bitCount) - 1));
}

inline void BitStream::StoreBits(uint8_t* bytes, unsigned offset, uint8_t value,
                                 unsigned bitCount) {
  uint8_t* const at = bytes + offset / 8;
  const unsigned taken = offset % 8;
  const unsigned pair = (value & ((1u << bitCount) - 1)) << (16 - taken - bitCount);
  at[0] = static_cast<uint8_t>((taken != 0 ? HighBits(at[0], taken) : 0u) | pair >> 8);
  if (taken + bitCount > 8) at[1] = static_cast<uint8_t>(pair);
}

inline void BitStream::StoreHighBytes(uint8_t* bytes, uint64_t word, unsigned byteCount) {
  uint64_t memory = SwapBytes(word);
  if (byteCount == sizeof memory) {
    std::memcpy(bytes, &memory, sizeof memory);
    return;
  }
  if (byteCount & 4) {
    std::memcpy(bytes, &memory, 4);
    memory >>= 32;
    bytes += 4;
  }
  if (byteCount & 2) {
    std::memcpy(bytes, &memory, 2);
    memory >>= 16;
    bytes += 2;
  }
  if (byteCount & 1) *bytes = static_cast<uint8_t>(memory);
}

inline void BitStream::AppendField(uint64_t bits, unsigned bitCount) {
  GrowBy(static_cast<int>(bitCount));
  const unsigned offset = numberOfBitsUsed;
  uint8_t* const at = buffer + offset / 8;
  const unsigned taken = offset % 8;
  // Shifting up to the top and back drops whatever lies above the field.
  uint64_t word = bits << (64 - bitCount) >> taken;
  if (taken != 0) word |= uint64_t{HighBits(at[0], taken)} << 56;
  StoreHighBytes(at, word, BitsToBytes(taken + bitCount));
  numberOfBitsUsed = static_cast<int>(offset + bitCount);
}

inline void BitStream::WriteBits(uint8_t value, int bitCount) {
  if (bitCount > 0) AppendField(value, static_cast<unsigned>(bitCount));
}

inline void BitStream::WriteBytes(const void* bytes, int byteCount) {
  if (numberOfBitsUsed % 8 != 0 || bytes == nullptr || byteCount <= 0 || byteCount > kMaxBytes) {
    return WriteBytesSlowly(bytes, byteCount);
  }
  GrowBy(8 * byteCount);
  std::memcpy(buffer + numberOfBitsUsed / 8, bytes, static_cast<size_t>(byteCount));
  numberOfBitsUsed += 8 * byteCount;
}

inline void BitStream::AlignWrite() {
  if (const unsigned padding = -numberOfBitsUsed & 7; padding != 0) AppendField(0, padding);
}

inline void BitStream::WriteFieldAligned(BitField field) {
  const auto taken = static_cast<unsigned>(numberOfBitsUsed) % 8;
  if (taken + field.count > 64) {
    // Whole bytes first, which leave the partial byte as it is.
    AppendField(field.bits >> (field.count - 32), 32);
    field.count -= 32;
  }
  const unsigned padding = -(taken + field.count) & 7;
  if (field.count + padding != 0) AppendField(field.bits << padding, field.count + padding);
}

template <WireValue T>
requires(sizeof(T) <= sizeof(uint32_t)) BitField BitStream::FieldOf(T value) {
  uint64_t word = 0;
  std::memcpy(&word, &value, sizeof(T));
  return {SwapBytes(word) >> (64 - 8 * sizeof(T)), 8 * sizeof(T)};
}

// At most 3 flags and 4 bytes, or 4 flags and a nibble.
template <std::integral T>
requires(sizeof(T) <= sizeof(uint32_t)) inline BitField BitStream::CompressedFieldOf(T value) {
  const auto bits = static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(value));
  constexpr uint8_t kFiller = std::is_unsigned_v<T> ? 0x00 : 0xFF;
  uint64_t field = 0;
  unsigned flags = 0;
  for (unsigned i = sizeof(T) - 1; i > 0; --i, ++flags) {
    if (static_cast<uint8_t>(bits >> 8 * i) != kFiller) {
      // A zero flag, then the bytes up to this one in memory order.
      const unsigned kept = 8 * (i + 1);
      return {field << 1 << kept | SwapBytes(bits) >> (64 - kept), flags + 1 + kept};
    }
    field = field << 1 | 1;
  }
  const auto low = static_cast<uint8_t>(bits);
  const bool fitsNibble = HighBits(low, 4) == HighBits(kFiller, 4);
  field = field << 1 | (fitsNibble ? 1 : 0);
  if (fitsNibble) return {field << 4 | (low & 0x0F), flags + 5};
  return {field << 8 | low, flags + 9};
}

template <std::integral T>
void BitStream::WriteCompressed(T value) {
  if constexpr (sizeof(T) > sizeof(uint32_t)) {
    WriteCompressed(&value, 8 * sizeof value, std::is_unsigned_v<T>);
  } else {
    const BitField field = CompressedFieldOf(value);
    AppendField(field.bits, field.count);
  }
}

template <WireValue T>
void BitStream::Write(T value) {
  constexpr int kBits = 8 * sizeof(T);
  GrowBy(kBits);
  const unsigned offset = numberOfBitsUsed;
  uint8_t* const at = buffer + offset / 8;
  if (const unsigned taken = offset % 8; taken == 0) {
    std::memcpy(at, &value, sizeof(T));
  } else if constexpr (sizeof(T) < sizeof(uint64_t)) {
    uint64_t word = 0;
    std::memcpy(&word, &value, sizeof(T));
    word = SwapBytes(SwapBytes(word) >> taken) | HighBits(at[0], taken);
    std::memcpy(at, &word, sizeof(T) + 1);
  } else {
    CopyBits(at, taken, reinterpret_cast<const uint8_t*>(&value), 0, kBits);
  }
  numberOfBitsUsed = static_cast<int>(offset) + kBits;
}

inline bool BitStream::ReadBits(uint8_t& value, int bitCount) {
  if (bitCount > UnreadBits()) return false;
  const int offset = readOffset;
  value = BitsAt(buffer, offset, bitCount);
  readOffset = offset + bitCount;
  return true;
}

inline bool BitStream::Read(bool& bit) {
  if (UnreadBits() == 0) return false;
  bit = GetBit();
  return true;
}

template <WireValue T>
bool BitStream::Read(T& value) {
  constexpr int kBits = 8 * sizeof(T);
  if (kBits > UnreadBits()) return false;
  const unsigned offset = readOffset;
  const uint8_t* const at = buffer + offset / 8;
  void* const destination = &value;
  if (const unsigned skipped = offset % 8; skipped == 0) {
    std::memcpy(destination, at, sizeof(T));
  } else if constexpr (sizeof(T) < sizeof(uint64_t)) {
    uint64_t word = 0;
    std::memcpy(&word, at, sizeof(T));
    word = SwapBytes(SwapBytes(word | uint64_t{at[sizeof(T)]} << kBits) << skipped);
    std::memcpy(destination, &word, sizeof(T));
  } else {
    CopyBits(static_cast<uint8_t*>(destination), 0, at, skipped, kBits);
  }
  readOffset = static_cast<int>(offset) + kBits;
  return true;
}

// Gathers a run of small fields in a register and writes them with few stores, for the headers
// written for every record: the same bits as writing each field on its own. Whatever it holds
// reaches the stream at `Flush` or when it goes, so nothing else may write the stream meanwhile.
class BitFieldWriter {
 public:
  explicit BitFieldWriter(BitStream& stream) : stream_(stream), room_(RoomAfter(stream)) {}
  BitFieldWriter(const BitFieldWriter&) = delete;
  BitFieldWriter& operator=(const BitFieldWriter&) = delete;
  ~BitFieldWriter() { Flush(); }

  template <WireValue T>
  requires(sizeof(T) <= sizeof(uint32_t)) void Write(T value) { Add(BitStream::FieldOf(value)); }
  void Write(std::same_as<bool> auto bit) { Add({bit ? 1u : 0u, 1}); }
  // The low `bitCount` (1 to 8) bits of `value`.
  void WriteBits(uint8_t value, int bitCount) {
    const auto count = static_cast<unsigned>(std::clamp(bitCount, 0, 8));
    Add({value & ((1u << count) - 1), count});
  }
  template <std::integral T>
  requires(sizeof(T) <= sizeof(uint32_t)) void WriteCompressed(T value) {
    Add(BitStream::CompressedFieldOf(value));
  }

  void Flush() {
    if (pending_.count != 0) stream_.AppendField(pending_.bits, pending_.count);
    pending_ = {};
    room_ = RoomAfter(stream_);
  }

 private:
  // What one store can take after the stream's last partial byte.
  static unsigned RoomAfter(const BitStream& stream) {
    return 64 - static_cast<unsigned>(stream.numberOfBitsUsed % 8);
  }

  void Add(BitField field) {
    if (pending_.count + field.count > room_) Flush();
    pending_.bits = pending_.bits << field.count | field.bits;
    pending_.count += field.count;
  }

  BitStream& stream_;
  BitField pending_;
  unsigned room_;
};

}  // namespace net
