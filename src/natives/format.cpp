#include "natives/format.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

// What one conversion may write: padding, sign, digits and point together.
constexpr size_t kMaxConversionLength = 64;
constexpr int kMaxFractionDigits = 65;
constexpr int kDefaultPrecision = 6;
constexpr int kNoPrecision = -1;
constexpr int kMaxNumberDigits = 11;

// The output, which takes characters while it has room and drops the rest.
class Output {
 public:
  Output(FormattedText& result, int maxLength)
      : result_(result), remaining_(static_cast<size_t>(std::max(maxLength, 0))) {
    result_.text.clear();
    result_.quotePairs.clear();
  }

  bool Full() const { return remaining_ == 0; }
  size_t Room() const { return remaining_; }
  size_t Size() const { return result_.text.size(); }

  void Put(char character) {
    if (remaining_ == 0) return;
    result_.text.push_back(character);
    --remaining_;
  }
  void Put(std::string_view text) {
    const size_t count = std::min(text.size(), remaining_);
    result_.text.append(text.substr(0, count));
    remaining_ -= count;
  }
  void PutBlanks(size_t count) {
    count = std::min(count, remaining_);
    result_.text.append(count, ' ');
    remaining_ -= count;
  }
  void MarkQuotePair() { result_.quotePairs.push_back(Size()); }

 private:
  FormattedText& result_;
  size_t remaining_;
};

struct Conversion {
  int width = 0;
  int precision = kNoPrecision;
  bool zeroPadding = false;
};

// The text of one conversion, which drops whatever goes beyond its 64 characters.
class Piece {
 public:
  bool Full() const { return size_ == chars_.size(); }
  size_t Size() const { return size_; }
  std::string_view View() const { return {chars_.data(), size_}; }

  void Push(char character) {
    if (!Full()) chars_[size_++] = character;
  }
  void Push(std::string_view text) {
    for (const char character : text) Push(character);
  }
  // Padding that brings a text of `length` characters up to `width`.
  void Pad(int width, size_t length, bool zeroPadding) {
    for (int64_t count = int64_t{width} - static_cast<int64_t>(length); count > 0 && !Full();
         --count) {
      Push(zeroPadding ? '0' : ' ');
    }
  }

 private:
  std::array<char, kMaxConversionLength> chars_;
  size_t size_ = 0;
};

Piece Digits(uint32_t value, uint32_t base) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<char, 32> reversed;
  size_t count = 0;
  do {
    reversed[count++] = kDigits[value % base];
    value /= base;
  } while (value != 0);
  Piece digits;
  while (count > 0) digits.Push(reversed[--count]);
  return digits;
}

// The decimal digits of a whole number that a float holds, however large: at most 39.
Piece WholeDigits(double whole) {
  std::array<char, kMaxConversionLength> digits;
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), whole,
                                    std::chars_format::fixed, 0);
  Piece piece;
  piece.Push(std::string_view(digits.data(), result.ptr));
  return piece;
}

void PutUnsigned(Output& output, uint32_t value, uint32_t base, const Conversion& conversion) {
  const Piece digits = Digits(value, base);
  Piece body;
  body.Pad(conversion.width, digits.Size(), conversion.zeroPadding);
  body.Push(digits.View());
  output.Put(body.View());
}

// The sign does not count toward the width, nor toward the cut of padding and digits.
void PutInteger(Output& output, cell value, const Conversion& conversion) {
  const bool negative = value < 0;
  if (negative) output.Put('-');
  PutUnsigned(output, negative ? 0u - static_cast<uint32_t>(value) : value, 10, conversion);
}

// Each fraction digit is the true next digit of the float's value: nothing is ever rounded. The
// arithmetic is exact in a double, since a float's digits times ten still fit its mantissa. The
// width covers the sign and the whole part, and the padding comes before the sign.
void PutFixed(Output& output, float value, const Conversion& conversion) {
  if (std::isnan(value)) return output.Put("NaN");
  const bool negative = value < 0;
  const double magnitude = std::fabs(static_cast<double>(value));
  if (std::isinf(magnitude)) return output.Put(negative ? "-Inf" : "Inf");

  const double whole = std::trunc(magnitude);
  const Piece integer = WholeDigits(whole);
  Piece text;
  text.Pad(conversion.width, integer.Size() + (negative ? 1 : 0), conversion.zeroPadding);
  if (negative) text.Push('-');
  text.Push(integer.View());

  const int precision = conversion.precision < 0 ? kDefaultPrecision : conversion.precision;
  // The point only when a digit still fits after it.
  if (precision > 0 && text.Size() + 1 < kMaxConversionLength) {
    text.Push('.');
    double fraction = magnitude - whole;
    for (int index = 0; index < std::min(precision, kMaxFractionDigits) && !text.Full(); ++index) {
      fraction *= 10;
      const double digit = std::min(std::trunc(fraction), 9.0);
      text.Push(static_cast<char>('0' + static_cast<int>(digit)));
      fraction -= digit;
    }
  }
  output.Put(text.View());
}

// At most `count` characters of a `%q` text, less the first quote of a pair that `count` splits.
size_t WholePairs(std::string_view quoted, size_t count) {
  for (size_t index = 0; index < count; ++index) {
    if (quoted[index] != '\'') continue;
    if (index + 1 == count) return index;
    ++index;
  }
  return count;
}

class Formatter {
 public:
  Formatter(FormattedText& output, int maxLength, std::span<const StoredCell> format,
            const ScriptMemory& memory, NativeArgs args, int& argument)
      : output_(output, maxLength),
        format_(format),
        memory_(memory),
        args_(args),
        argument_(argument) {}

  void Run() {
    while (Current() != 0 && !output_.Full()) {
      if (Current() != '%') {
        output_.Put(static_cast<char>(Current()));
        ++position_;
        continue;
      }
      ++position_;
      if (!Convert()) {
        output_.Put('%');
        break;
      }
      ++position_;
    }
  }

 private:
  // The character of the format at the position; 0 ends it, and so does the end of the data.
  cell Current() const { return position_ < format_.size() ? format_[position_] & 0xFF : 0; }
  bool IsDigit() const { return Current() >= '0' && Current() <= '9'; }

  bool HasArgument() const { return argument_ <= args_.Count(); }

  // The cell that the next argument points at. An address outside the data reads as 0.
  cell NextValue() { return memory_.Read(args_[argument_++]).value_or(0); }
  cell NextAddress() { return args_[argument_++]; }

  // At most eleven digits; any further digit is left to be the conversion character.
  int Number() {
    int64_t value = 0;
    for (int count = 0; count < kMaxNumberDigits && IsDigit(); ++count, ++position_) {
      value = value * 10 + (Current() - '0');
    }
    return static_cast<int>(std::min<int64_t>(value, std::numeric_limits<int>::max()));
  }

  // A `*` without an argument left gives `fallback`.
  int NumberOrArgument(int fallback) {
    if (Current() != '*') return IsDigit() ? Number() : fallback;
    ++position_;
    return HasArgument() ? NextValue() : fallback;
  }

  // False when the format ends inside the conversion.
  bool Convert() {
    if (Current() == 0) return false;
    Conversion conversion;
    for (; Current() == '0' || Current() == '-'; ++position_) {
      if (Current() == '0') conversion.zeroPadding = true;
    }
    conversion.width = NumberOrArgument(0);
    if (Current() == '.') {
      ++position_;
      conversion.precision = NumberOrArgument(kNoPrecision);
    }
    if (Current() == 0) return false;
    Write(static_cast<char>(Current()), conversion);
    return true;
  }

  void Write(char letter, const Conversion& conversion) {
    switch (letter) {
      case '%':
        return output_.Put('%');
      case 'd':
      case 'i':
      case 'x':
      case 'h':
      case 'b':
      case 'f':
      case 'c':
      case 's':
      case 'q':
        if (HasArgument()) WriteArgument(letter, conversion);
        return;
      default:
        return output_.Put(letter);
    }
  }

  void WriteArgument(char letter, const Conversion& conversion) {
    switch (letter) {
      case 'd':
      case 'i':
        return PutInteger(output_, NextValue(), conversion);
      case 'x':
      case 'h':
        return PutUnsigned(output_, NextValue(), 16, conversion);
      case 'b':
        return PutUnsigned(output_, NextValue(), 2, conversion);
      case 'f':
        return PutFixed(output_, CellToFloat(NextValue()), conversion);
      case 'c':
        return output_.Put(static_cast<char>(NextValue()));
      case 's':
        return WriteCells(NextAddress(), conversion);
      case 'q':
        return WriteQuoted(NextAddress(), conversion);
    }
  }

  // A packed string is not decoded: each cell gives its low byte, up to the first that is 0.
  void WriteCells(cell address, const Conversion& conversion) {
    const std::span<const StoredCell> cells = memory_.CellsFrom(address);
    size_t count = 0;
    while (count < cells.size() && cells[count] != 0 &&
           (conversion.precision < 0 || count < static_cast<size_t>(conversion.precision))) {
      output_.Put(static_cast<char>(cells[count] & 0xFF));
      ++count;
    }
    PadRight(count, conversion);
  }

  // Quoted for SQL, with every single quote doubled. The empty text writes nothing at all.
  void WriteQuoted(cell address, const Conversion& conversion) {
    const std::string text = memory_.Text(address);
    if (text.empty()) return;
    const std::unique_ptr<char, decltype(&sqlite3_free)> quoted(sqlite3_mprintf("%q", text.c_str()),
                                                                sqlite3_free);
    if (!quoted) return;
    const std::string_view whole(quoted.get());
    size_t count = std::min(whole.size(), output_.Room());
    if (conversion.precision >= 0) count = std::min(count, size_t(conversion.precision));
    count = WholePairs(whole, count);
    for (size_t index = 0; index < count; ++index) {
      // `count` splits no pair, so the second quote is there.
      if (whole[index] == '\'') {
        output_.MarkQuotePair();
        output_.Put(whole[index++]);
      }
      output_.Put(whole[index]);
    }
    PadRight(count, conversion);
  }

  void PadRight(size_t written, const Conversion& conversion) {
    if (conversion.width > 0 && static_cast<size_t>(conversion.width) > written) {
      output_.PutBlanks(conversion.width - written);
    }
  }

  Output output_;
  std::span<const StoredCell> format_;
  const ScriptMemory& memory_;
  NativeArgs args_;
  int& argument_;
  size_t position_ = 0;
};

}  // namespace

std::string_view FormattedText::Prefix(size_t length) const {
  if (length >= text.size()) return text;
  if (length > 0 && std::binary_search(quotePairs.begin(), quotePairs.end(), length - 1)) --length;
  return std::string_view(text).substr(0, length);
}

int FormatScriptString(FormattedText& output, int maxLength, std::span<const StoredCell> format,
                       const ScriptMemory& memory, NativeArgs args, int& argument) {
  Formatter(output, maxLength, format, memory, args, argument).Run();
  return static_cast<int>(output.text.size());
}

const FormattedText& FormatArguments(ScriptMachine* machine, const cell* params, int formatParam) {
  static FormattedText last;
  const NativeArgs args(params);
  const ScriptMemory memory(machine);
  const std::span<const StoredCell> format = formatParam <= args.Count()
                                                 ? memory.CellsFrom(args[formatParam])
                                                 : std::span<const StoredCell>();
  int argument = formatParam + 1;
  FormatScriptString(last, kMaxFormattedLength, format, memory, args, argument);
  return last;
}

const char* vm_FormatArgs(ScriptMachine* machine, const cell* params, int formatParam,
                          int* length) {
  static std::array<char, kMaxFormattedLength + 1> buffer;
  buffer.fill('\0');
  const std::string& text = FormatArguments(machine, params, formatParam).text;
  std::copy(text.begin(), text.end(), buffer.begin());
  if (length) *length = static_cast<int>(text.size());
  return buffer.data();
}
