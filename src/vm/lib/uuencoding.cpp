/*
 * Both directions shift through a bit buffer, highest bits first: the encoder takes in eight bits
 * and gives out six, the decoder the reverse. Used bits stay in the upper part of the buffer until
 * a mask or a cast drops them.
 */
#include "vm/lib/uuencoding.h"

#include <cassert>

namespace {

constexpr int kDigitBits = 6;
constexpr unsigned kDigitMask = (1 << kDigitBits) - 1;

// A grave accent stands for 0, since blanks get lost at the end of a line.
char ToDigit(size_t value) {
  value &= kDigitMask;
  return value == 0 ? '`' : static_cast<char>(' ' + value);
}

unsigned DigitAt(std::string_view line, size_t index) {
  // The mask makes a grave accent 0 again: 96 - 32 is 64, whose low six bits are 0.
  return index < line.size() ? (line[index] - ' ') & kDigitMask : 0;
}

}  // namespace

std::string EncodeUuLine(std::span<const uint8_t> bytes) {
  assert(bytes.size() <= kMostBytesPerUuLine);
  std::string line(1, ToDigit(bytes.size()));
  unsigned bits = 0;
  int bitCount = 0;
  for (const uint8_t byte : bytes) {
    bits = bits << 8 | byte;
    bitCount += 8;
    while (bitCount >= kDigitBits) {
      bitCount -= kDigitBits;
      line += ToDigit(bits >> bitCount);
    }
  }
  // One byte leaves 8 - 6 = 2 bits over, which move up by 4 to fill a digit.
  if (bitCount > 0) line += ToDigit(bits << (kDigitBits - bitCount));
  return line + '\n';
}

std::vector<uint8_t> DecodeUuLine(std::string_view line) {
  size_t next = 0;
  std::vector<uint8_t> bytes(DigitAt(line, next++));
  unsigned bits = 0;
  int bitCount = 0;
  for (uint8_t& byte : bytes) {
    for (; bitCount < 8; bitCount += kDigitBits) bits = bits << kDigitBits | DigitAt(line, next++);
    bitCount -= 8;
    byte = static_cast<uint8_t>(bits >> bitCount);
  }
  return bytes;
}
