// The scripts' format engine: a printf-like format whose arguments are the addresses of script
// cells. Its conversions and padding are its own, and scripts see every difference from the C
// library's: `%f` truncates and never rounds, `-` does nothing, strings pad on the right, the sign
// does not count toward the width of `%d`, the width of `%f` covers only the sign and the integer
// part, and `%x` is upper case. Main thread only.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vm/machine.h"
#include "vm/script_memory.h"

// The longest text that `printf` and `format` make.
inline constexpr int kMaxFormattedLength = 4095;

struct FormattedText {
  std::string text;
  // Where each doubled quote of a `%q` text starts. A cut between its two quotes would end the
  // SQL literal early, so `Prefix` never makes one.
  std::vector<size_t> quotePairs;

  // The longest start of the text with at most `length` characters that splits no doubled quote.
  std::string_view Prefix(size_t length) const;
};

// Expands `format` (one character in the low byte of each cell, up to the first that is 0) with
// the arguments from `argument` on, into `output`, which it empties first, and returns the number
// of characters, at most `maxLength`. Moves `argument` past the last argument used. Nothing past
// the call's arguments, or outside the script's data, is read.
int FormatScriptString(FormattedText& output, int maxLength, std::span<const StoredCell> format,
                       const ScriptMemory& memory, NativeArgs args, int& argument);

// The format at argument `formatParam` with the arguments after it, cut at `kMaxFormattedLength`.
// The text lives in one shared record, valid until the next call.
const FormattedText& FormatArguments(ScriptMachine* machine, const cell* params, int formatParam);

// The same as a NUL-terminated text in one shared 4096-byte buffer, with its length.
const char* vm_FormatArgs(ScriptMachine* machine, const cell* params, int formatParam, int* length);
