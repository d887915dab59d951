// Numbers and bytes written as text: digits, URL escapes and Base64. Any thread may call these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 0 to 15 for a hexadecimal digit of either case, and -1 for anything else.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

// Digits above 9 are capitals. Base 0 means 10; any other base outside 2 to 35 gives no text.
std::string IntToText(int32_t value, int base = 10);
std::string UIntToText(uint32_t value, int base = 10);

// As the C library's atoi and atof read a number: blanks, then as much as forms one, and 0 where
// nothing does. An integer beyond the range of an int32 becomes its nearest end, on every build.
int32_t ReadLeadingInt(std::string_view text);
float ReadLeadingFloat(std::string_view text);

// '+' becomes a blank, and '%' with two hexadecimal digits their byte. Any other '%' stays.
void UrlDecode(std::string& text);

// The alphabet and padding of RFC 4648.
std::string Base64Encode(std::string_view bytes);
