#include "vm/lib/characters.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "vm/machine.h"

namespace {

constexpr int kLongestUtf8Sequence = 6;

bool IsNarrow(cell character) { return character >= SCHAR_MIN && character <= UCHAR_MAX; }

void SetCharacter(std::span<StoredCell> cells, size_t index, cell character, StringForm form) {
  if (form == StringForm::Unpacked) {
    cells[index] = character;
    return;
  }
  StoredCell& target = cells[index / sizeof(cell)];
  const int shift = ScriptString::PackedShift(index);
  target = (target & ~(0xFF << shift)) | ((character & 0xFF) << shift);
}

}  // namespace

size_t StringCapacity(size_t cells, StringForm form) {
  // No script has more cells than this, and four times as many still fit a 32-bit `size_t`.
  constexpr size_t kMostCells = size_t{1} << 29;
  return std::min(cells, kMostCells) * (form == StringForm::Packed ? sizeof(cell) : 1) - 1;
}

Characters CopyCharacters(const ScriptString& string, size_t start, size_t maxCount) {
  if (start >= string.Length()) return {};
  Characters copy(std::min(maxCount, string.Length() - start));
  for (size_t i = 0; i < copy.size(); ++i) copy[i] = string[start + i];
  return copy;
}

bool OverwriteCharacters(const ScriptMemory& memory, cell address, size_t position,
                         std::span<const cell> characters, StringForm form) {
  const auto cells = memory.Cells(address, StringCellCount(position + characters.size(), form));
  if (!cells) return false;
  for (const cell character : characters) SetCharacter(*cells, position++, character, form);
  SetCharacter(*cells, position, 0, form);
  return true;
}

bool StoreCharacters(const ScriptMemory& memory, cell address, size_t position,
                     std::span<const cell> characters, StringForm form) {
  if (!OverwriteCharacters(memory, address, position, characters, form)) return false;
  if (form == StringForm::Packed) {
    const size_t length = position + characters.size();
    StoredCell& last = memory.CellsFrom(address)[length / sizeof(cell)];
    last = last & (-1 << ScriptString::PackedShift(length));
  }
  return true;
}

cell LowerCaseOf(cell character) {
  return IsNarrow(character) ? std::tolower(character) : character;
}

cell UpperCaseOf(cell character) {
  return IsNarrow(character) ? std::toupper(character) : character;
}

std::string EncodeUtf8(cell character) {
  char bytes[kLongestUtf8Sequence];
  char* end = bytes;
  vm_UTF8Put(bytes, &end, kLongestUtf8Sequence, character);
  return std::string(bytes, end);
}
