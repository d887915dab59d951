// Script strings as runs of whole cells, which narrow texts cannot carry: copying them out of
// script memory, storing them in either form, and mapping and encoding single characters.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "vm/script_memory.h"

using Characters = std::vector<cell>;

constexpr StringForm FormOf(bool packed) {
  return packed ? StringForm::Packed : StringForm::Unpacked;
}

// The longest string that an array of `cells` cells, at least one, can hold.
size_t StringCapacity(size_t cells, StringForm form);

// At most `maxCount` characters from `start` on. A copy can be stored over its own source.
Characters CopyCharacters(const ScriptString& string, size_t start = 0,
                          size_t maxCount = ScriptString::kNoLimit);

// Both write from character `position` of the string at `address` on and add a terminator. A packed
// string takes the low bytes. When a cell of the result is refused they write nothing and fail.
// This one leaves the bytes after a packed terminator as they are,
bool OverwriteCharacters(const ScriptMemory& memory, cell address, size_t position,
                         std::span<const cell> characters, StringForm form);
// and this one clears them.
bool StoreCharacters(const ScriptMemory& memory, cell address, size_t position,
                     std::span<const cell> characters, StringForm form);

// These map -128 to 255 only. Like the C library they turn -128..-2 into 128..254, so that a
// sign-extended and a zero-extended text are equal when case is ignored.
cell LowerCaseOf(cell character);
cell UpperCaseOf(cell character);

// Empty for a character that UTF-8 cannot carry.
std::string EncodeUtf8(cell character);
