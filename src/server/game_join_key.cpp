// The test of a game client's key: the one place that needs numbers wider than a machine word.
#include <boost/multiprecision/cpp_int.hpp>

#include "base/text_encoding.h"
#include "crypto/hex_text.h"
#include "net/wire/client_constants.h"
#include "server/game_join.h"

namespace {

// A key is read into 100 words of 32 bits; a longer one keeps its low words.
constexpr unsigned kKeyBits = 100 * 32;
using KeyNumber = boost::multiprecision::number<boost::multiprecision::cpp_int_backend<
    kKeyBits, kKeyBits, boost::multiprecision::unsigned_magnitude, boost::multiprecision::unchecked,
    void>>;

constexpr size_t kMinSerialDigits = 2;
constexpr size_t kMaxSerialDigits = 40;

std::string UpperHex(KeyNumber number) {
  if (number == 0) return "0";
  std::string text;
  while (number != 0) {
    text.push_back(HexDigitUpper(static_cast<unsigned>(number & 0xF)));
    number >>= 4;
  }
  return {text.rbegin(), text.rend()};
}

}  // namespace

std::optional<std::string> ClientKeySerial(std::string_view key) {
  const size_t start = key.find_first_not_of(" \t\r\n");
  KeyNumber number = 0;
  if (start != key.npos) {
    for (const char c : key.substr(start)) {
      const int digit = HexDigitValue(c);
      if (digit < 0) break;
      number = (number << 4) | static_cast<unsigned>(digit);
    }
  }
  KeyNumber quotient;
  KeyNumber remainder;
  boost::multiprecision::divide_qr(number, KeyNumber(kClientKeyModulus), quotient, remainder);
  if (remainder != 0) return std::nullopt;
  std::string serial = UpperHex(quotient);
  if (serial.size() < kMinSerialDigits || serial.size() > kMaxSerialDigits) return std::nullopt;
  return serial;
}
