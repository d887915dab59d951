/*
 * Takes digits off the low end of the value's magnitude, then reverses the text in place.
 */
#include "net/peer/format_integer.h"

#include <algorithm>
#include <cstdint>

char* FormatInteger(int value, char* out, int base) {
  constexpr const char* kDigits = "0123456789abcdef";
  char* end = out;
  if (base >= 2 && base <= 16) {
    // The magnitude of the lowest int does not fit an int.
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Runs once even for 0, which so gives "0".
    do {
      *end++ = kDigits[magnitude % static_cast<uint32_t>(base)];
      magnitude /= static_cast<uint32_t>(base);
    } while (magnitude != 0);
    // Appended last so that the reversal puts it first: -42 is built as "24-".
    if (value < 0 && base == 10) *end++ = '-';
    std::reverse(out, end);
  }
  *end = '\0';
  return out;
}
