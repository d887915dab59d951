#include "vm/lib/console_format.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kLettersWithArgument = "cdsxfqr";
// A width cannot make us allocate more than this.
constexpr size_t kWidestField = 4096;

struct Conversion {
  std::string_view plusSign;  // What stands before a decimal number that is not negative.
  size_t width = 0;
  char letter = 0;  // 0 when the format ends first.
};

// Reads what follows a '%', and leaves `next` at the letter.
Conversion ParseConversion(const char*& next) {
  Conversion conversion;
  for (; *next == '+' || *next == ' '; ++next) {
    if (conversion.plusSign != "+") conversion.plusSign = {next, 1};
  }
  for (; *next >= '0' && *next <= '9'; ++next) {
    conversion.width = std::min(conversion.width * 10 + (*next - '0'), kWidestField);
  }
  conversion.letter = *next;
  return conversion;
}

std::string Convert(const Conversion& conversion, const ScriptMemory& memory, cell address) {
  const cell value = memory.Read(address).value_or(0);
  switch (conversion.letter) {
    case 'c':
      return std::string(1, static_cast<char>(value));
    case 'd':
      return std::string(value >= 0 ? conversion.plusSign : "") + std::to_string(value);
    case 's':
      return memory.Text(address);
    case 'x': {
      char digits[2 * sizeof(cell) + 1];
      std::snprintf(digits, sizeof digits, "%X", static_cast<ucell>(value));
      return digits;
    }
    default:
      return "(no rational number support)";
  }
}

}  // namespace

bool FormatConsoleText(const ScriptMemory& memory, NativeArgs args, std::string& output) {
  int argument = 1;
  const std::string format = memory.Text(args[argument]);
  for (const char* next = format.c_str(); *next != 0; ++next) {
    if (*next != '%') {
      output += *next;
      continue;
    }
    const Conversion conversion = ParseConversion(++next);
    if (conversion.letter == 0) break;
    if (kLettersWithArgument.find(conversion.letter) == std::string_view::npos) {
      output += conversion.letter;
      continue;
    }
    if (++argument > args.Count()) return false;
    const std::string field = Convert(conversion, memory, args[argument]);
    if (field.size() < conversion.width) output.append(conversion.width - field.size(), ' ');
    output += field;
  }
  return true;
}
