/*
 * Converts numbers, URL escapes and Base64. Both integer writers widen to int64_t and share
 * NumberToText, so a negative int32_t and a large uint32_t each keep their value. The readers copy
 * their view first, because the C functions need a terminator.
 */
#include "base/text_encoding.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "base/text.h"

namespace {

std::string NumberToText(int64_t value, int base) {
  constexpr int kHighestBase = 35;
  if (base == 0) base = 10;
  if (base < 2 || base > kHighestBase) return {};

  // The longest text is the lowest int32_t in base 2: a minus and 32 digits. to_chars adds no
  // terminator.
  char signAndDigits[1 + 32];
  char* const end = std::to_chars(signAndDigits, std::end(signAndDigits), value, base).ptr;
  std::string text(signAndDigits, end);
  UpperCaseInPlace(text);
  return text;
}

}  // namespace

std::string IntToText(int32_t value, int base) { return NumberToText(value, base); }

std::string UIntToText(uint32_t value, int base) { return NumberToText(value, base); }

int32_t ReadLeadingInt(std::string_view text) {
  const long long value = std::strtoll(std::string(text).c_str(), nullptr, 10);
  // strtoll stops at the ends of its own range, so even a number too long for it is clamped to the
  // right side.
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

float ReadLeadingFloat(std::string_view text) {
  return static_cast<float>(std::strtod(std::string(text).c_str(), nullptr));
}

// Decodes in place, as the write position never passes the read position. A decoded byte is not
// looked at again, so "%2541" becomes "%41".
void UrlDecode(std::string& text) {
  size_t length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) &&
               IsHexDigit(text[i + 2])) {
      c = static_cast<char>(HexDigitValue(text[i + 1]) << 4 | HexDigitValue(text[i + 2]));
      i += 2;
    }
    text[length++] = c;
  }
  text.resize(length);
}

std::string Base64Encode(std::string_view bytes) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t start = 0; start < bytes.size(); start += 3) {
    const std::string_view group = bytes.substr(start, 3);
    uint32_t bits = 0;
    for (size_t i = 0; i < group.size(); ++i) {
      // Going through uint8_t keeps a byte above 0x7F from spreading its sign over the other bits.
      bits |= uint32_t{static_cast<uint8_t>(group[i])} << (16 - 8 * i);
    }
    for (size_t i = 0; i < 4; ++i) {
      // A group of n bytes gives n + 1 characters and is padded to four: "M" is 0x4D0000, whose
      // top sixes are 19 and 16, so it becomes "TQ==".
      text += i <= group.size() ? kAlphabet[bits >> (18 - 6 * i) & 0x3F] : '=';
    }
  }
  return text;
}
