// Writes the fields of a message in one line:
//
//   WriteFields(stream, ID_RPC_CALL, playerId, position, isVisible, Text8{name});
//
// The type of a field decides its form, so give each the exact width that it has on the wire. A
// `WireValue` is its memory bytes, a bool is one bit, a `std::string_view` or a span of bytes is
// its bytes without a length, and a type with a `WriteTo(net::BitStream&)` writes itself.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>

#include "net/wire/bit_stream.h"

// A length, then that many characters. A length that wraps cuts the text with it.
template <std::unsigned_integral Length>
struct PrefixedText {
  std::string_view text;

  void WriteTo(net::BitStream& stream) const {
    const auto length = static_cast<Length>(text.size());
    stream.Write(length);
    stream.WriteBytes(text.substr(0, length));
  }
};

using Text8 = PrefixedText<uint8_t>;
using Text16 = PrefixedText<uint16_t>;
using Text32 = PrefixedText<uint32_t>;

// An integer in the compressed form.
template <std::integral T>
struct Compressed {
  explicit Compressed(T integer) : value(integer) {}
  void WriteTo(net::BitStream& stream) const { stream.WriteCompressed(value); }

  T value;
};

// The low `count` (1 to 8) bits of `value`.
struct LowBits {
  uint8_t value;
  int count;

  void WriteTo(net::BitStream& stream) const { stream.WriteBits(value, count); }
};

template <typename Field>
void WriteField(net::BitStream& stream, Field field) {
  if constexpr (requires { field.WriteTo(stream); }) {
    field.WriteTo(stream);
  } else if constexpr (WireValue<Field> || std::same_as<Field, bool>) {
    stream.Write(field);
  } else {
    static_assert(std::is_class_v<Field> && std::is_trivially_copyable_v<Field>,
                  "pass a text as std::string_view, Text8 or Text32, and bytes as a span");
    stream.WriteBytes(field);
  }
}

// Takes the fields by copy, so that those of a packed record may be passed.
template <typename... Fields>
void WriteFields([[maybe_unused]] net::BitStream& stream, Fields... fields) {
  (WriteField(stream, fields), ...);
}
