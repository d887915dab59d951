// Reads the fields of a received message. The first read that fails makes every later one fail too,
// and a failed read gives zero or nothing, so a handler reads all that it expects and checks once:
//
//   MessageReader reader(payload, payloadBits);
//   const auto vehicleId = reader.Read<uint16_t>();
//   const std::string plate = reader.ReadText8(kMaxPlateLength);
//   if (!reader.Ok()) return;
//
// A reader is a view: what it reads must outlive it, and one thread uses it at a time.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "net/wire/bit_stream.h"

class MessageReader {
 public:
  // `bytes` may be null, which is an empty message.
  MessageReader(const void* bytes, size_t bitCount) : stream_(view_) {
    // Nothing writes through the view. Setting its fields here keeps a handler's reads inline.
    view_.buffer = static_cast<uint8_t*>(const_cast<void*>(bytes));
    view_.ownsBuffer = false;
    view_.numberOfBitsUsed = bytes != nullptr ? static_cast<int>(bitCount) : 0;
    view_.numberOfBitsAllocated = view_.numberOfBitsUsed;
  }
  explicit MessageReader(std::span<const uint8_t> bytes)
      : MessageReader(bytes.data(), 8 * bytes.size()) {}
  // Reads on from the read position of `stream`, and advances it.
  explicit MessageReader(net::BitStream& stream) : stream_(stream) {}

  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;

  bool Ok() const { return ok_; }
  int UnreadBits() const { return ok_ ? stream_.UnreadBits() : 0; }

  // Fails the reader unless the caller's own check of a field holds, and returns `Ok()`.
  bool Require(bool condition) { return ok_ = ok_ && condition; }

  // A `WireValue`, or a bool from one bit.
  template <typename T>
  T Read() {
    T value{};
    ok_ = ok_ && stream_.Read(value);
    return value;
  }

  // Fills each field in turn, and returns `Ok()`.
  template <typename First, typename... Rest>
  bool Read(First& first, Rest&... rest) {
    first = Read<First>();
    ((rest = Read<Rest>()), ...);
    return ok_;
  }

  // A number of 1 to 8 bits.
  uint8_t ReadBits(int bitCount) {
    uint8_t value = 0;
    ok_ = ok_ && stream_.ReadBits(value, bitCount);
    return value;
  }

  template <std::integral T>
  T ReadCompressed() {
    T value = 0;
    return Require(ok_ && stream_.ReadCompressed(value)) ? value : T{0};
  }

  // Leaves `bytes` alone when it fails. Reading no bytes is no failure.
  bool ReadBytes(std::span<uint8_t> bytes) {
    return Require(ok_ && (bytes.empty() || stream_.ReadBytes(bytes)));
  }

  // `length` characters, zeros included. Nothing is allocated for a length that the message lacks.
  std::string ReadText(size_t length) {
    if (!Require(length <= static_cast<size_t>(UnreadBits() / 8))) return {};
    std::string text(length, '\0');
    ReadBytes({reinterpret_cast<uint8_t*>(text.data()), length});
    return text;
  }

  // A length of 8, 16 or 32 bits and that many characters. A length above `maxLength` fails.
  std::string ReadText8(size_t maxLength = kNoLimit) { return ReadPrefixed<uint8_t>(maxLength); }
  std::string ReadText16(size_t maxLength = kNoLimit) { return ReadPrefixed<uint16_t>(maxLength); }
  std::string ReadText32(size_t maxLength = kNoLimit) { return ReadPrefixed<uint32_t>(maxLength); }

  void SkipBits(int bitCount) {
    if (Require(bitCount >= 0 && bitCount <= UnreadBits())) stream_.SkipBits(bitCount);
  }

 private:
  static constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

  template <typename Length>
  std::string ReadPrefixed(size_t maxLength) {
    const size_t length = Read<Length>();
    Require(length <= maxLength);
    return ReadText(length);
  }

  net::BitStream view_;
  net::BitStream& stream_;
  bool ok_ = true;
};
