/*
 * Converts strings between host text and script cells, and checks addresses in script memory. The
 * address checks come down to `BytesFrom`, which picks the region of an address and its end; the
 * views of cells, the reads and the writes build on it. `WriteString` and `vm_StoreString` write
 * through such a checked view. `vm_SetString` and `vm_ReadString` take plain pointers, so their
 * callers answer for the memory behind them.
 */
#include "vm/script_memory.h"

#include <algorithm>
#include <type_traits>

#include "vm/image.h"
#include "vm/machine.h"

namespace {

// A packed string has its first character in the top byte, so its first cell is larger than this:
// "AB" packs to 0x41420000.
constexpr ucell kMaxUnpackedFirstCell = 0xFFFFFF;

// As much of `text` as fits into `size` cells, which is at least 1, beside the terminator.
template <typename Char>
std::basic_string_view<Char> Fit(std::basic_string_view<Char> text, size_t size, StringForm form) {
  text = text.substr(0, text.find(Char{}));
  if (StringCellCount(text.size(), form) <= size) return text;
  // Two packed cells hold 8 bytes, which leaves 7 characters beside the terminator.
  return text.substr(0, (form == StringForm::Packed ? size * sizeof(cell) : size) - 1);
}

template <typename Char>
void Encode(StoredCell* cells, std::basic_string_view<Char> text, StringForm form) {
  if (form == StringForm::Unpacked) {
    for (const Char character : text) *cells++ = static_cast<std::make_unsigned_t<Char>>(character);
    *cells = 0;
    return;
  }
  // Gathers up to four characters before a cell is written. "ABCDE" gives 0x41424344 and
  // 0x45000000. After a multiple of four the last store writes a whole cell of 0, which is the
  // terminator.
  ucell pending = 0;
  for (size_t index = 0; index < text.size(); ++index) {
    const int shift = ScriptString::PackedShift(index);
    pending |= ucell{static_cast<uint8_t>(text[index])} << shift;
    if (shift == 0) {
      *cells++ = pending;
      pending = 0;
    }
  }
  *cells = pending;
}

template <typename Char>
void SetString(cell* destination, const Char* text, StringForm form, size_t size) {
  Encode(StoredCell::At(destination), Fit<Char>(text, size, form), form);
}

template <typename Char>
void ReadString(Char* destination, const cell* cells, size_t size) {
  // The limit counts cells, though a packed cell holds four characters, so the length is cut again
  // below. A `size` of 1 reads no cell and leaves just the terminator.
  const ScriptString string(StoredCell::At(cells), size - 1);
  const size_t length = std::min(string.Length(), size - 1);
  for (size_t index = 0; index < length; ++index) {
    destination[index] = static_cast<Char>(string[index]);
  }
  destination[length] = Char{};
}

template <typename T>
std::optional<std::span<T>> First(std::span<T> region, int64_t count) {
  // An empty region means a refused address, which fails even for a count of 0.
  if (region.empty() || count < 0 || count > std::ssize(region)) return std::nullopt;
  return region.first(static_cast<size_t>(count));
}

}  // namespace

ScriptString::ScriptString(const StoredCell* cells, size_t maxCells) : cells_(cells) {
  if (maxCells == 0) return;
  if (static_cast<ucell>(cells[0]) <= kMaxUnpackedFirstCell) {
    while (length_ < maxCells && cells[length_] != 0) ++length_;
    return;
  }
  form_ = StringForm::Packed;
  while (length_ / sizeof(cell) < maxCells && PackedCharacter(length_) != 0) ++length_;
}

std::string ScriptString::Text(size_t maxLength) const {
  std::string text(std::min(length_, maxLength), '\0');
  for (size_t index = 0; index < text.size(); ++index) {
    text[index] = static_cast<char>((*this)[index]);
  }
  // A cell such as 0x100 is not 0 but its low byte is, so the text may end before `length_`.
  text.resize(std::strlen(text.c_str()));
  return text;
}

ScriptMemory::ScriptMemory(const ScriptMachine* machine) {
  if (!ScriptImage::Of(machine)) return;
  data_ = DataOf(*machine);
  heapTop_ = machine->heap_top;
  stackPtr_ = machine->stack_ptr;
  stackTop_ = machine->stack_top;
}

std::span<uint8_t> ScriptMemory::BytesFrom(int64_t address) const {
  // With the heap top at 400, the stack pointer at 900 and the stack top at 1000, address 100 has
  // 300 bytes, 500 is refused and 950 has 50. When heap and stack meet or overlap there is no gap,
  // and one region runs up to the stack top.
  const bool isBelowStack = address < stackPtr_ && heapTop_ < stackPtr_;
  const cell end = isBelowStack ? std::min(heapTop_, stackTop_) : stackTop_;
  if (address < 0 || address >= end) return {};
  return {data_ + address, data_ + end};
}

// A cell is judged by its address alone. An unaligned one can overhang its region by up to three
// bytes, which the cell at the top of the stack keeps inside the block.
std::span<StoredCell> ScriptMemory::CellsFrom(int64_t address) const {
  const std::span<uint8_t> bytes = BytesFrom(address);
  return {StoredCell::At(bytes.data()), (bytes.size() + sizeof(cell) - 1) / sizeof(cell)};
}

std::optional<std::span<StoredCell>> ScriptMemory::Cells(int64_t address, int64_t count) const {
  return First(CellsFrom(address), count);
}

std::optional<std::span<uint8_t>> ScriptMemory::Bytes(int64_t address, int64_t count) const {
  return First(BytesFrom(address), count);
}

std::optional<cell> ScriptMemory::Read(int64_t address) const {
  const std::span<StoredCell> cells = CellsFrom(address);
  if (cells.empty()) return std::nullopt;
  return cell{cells[0]};
}

bool ScriptMemory::Write(int64_t address, cell value) const {
  const std::span<StoredCell> cells = CellsFrom(address);
  if (cells.empty()) return false;
  cells[0] = value;
  return true;
}

bool ScriptMemory::WriteString(int64_t address, std::string_view text, cell size,
                               StringForm form) const {
  if (size < 1) return false;
  text = Fit(text, size, form);
  // Counts the cells of the shortened text and not `size`, so the default without a limit works,
  // and nothing is written before the check.
  const auto cells = Cells(address, StringCellCount(text.size(), form));
  if (!cells) return false;
  Encode(cells->data(), text, form);
  return true;
}

// Null for a refused address, as its empty span has no data. The pointer carries no length, so the
// caller must bound its own access.
cell* vm_RawAddr(ScriptMachine* machine, cell address) {
  return reinterpret_cast<cell*>(ScriptMemory(machine).BytesFrom(address).data());
}

int vm_GetAddr(ScriptMachine* machine, cell address, cell** cells) {
  if (!cells) return VM_RESULT_PARAMETER_ERROR;
  *cells = vm_RawAddr(machine, address);
  if (*cells) return VM_RESULT_NONE;
  return ScriptImage::Of(machine) ? VM_RESULT_INVALID_MEMORY_ACCESS : VM_RESULT_PARAMETER_ERROR;
}

int vm_StrLen(const cell* string, int* length) {
  if (!length) return VM_RESULT_PARAMETER_ERROR;
  *length = 0;
  if (!string) return VM_RESULT_PARAMETER_ERROR;
  *length = static_cast<int>(ScriptString(StoredCell::At(string), ScriptString::kNoLimit).Length());
  return VM_RESULT_NONE;
}

int vm_SetString(cell* destination, const char* text, int packed, int wide, size_t size) {
  if (size == 0) return VM_RESULT_NONE;
  if (!destination || !text) return VM_RESULT_PARAMETER_ERROR;
  const StringForm form = packed ? StringForm::Packed : StringForm::Unpacked;
  if (wide) {
    SetString(destination, reinterpret_cast<const wchar_t*>(text), form, size);
  } else {
    SetString(destination, text, form, size);
  }
  return VM_RESULT_NONE;
}

int vm_ReadString(char* destination, const cell* string, int wide, size_t size) {
  if (size == 0) return VM_RESULT_NONE;
  if (!destination || !string) return VM_RESULT_PARAMETER_ERROR;
  // Here `size` counts `wchar_t` elements, not bytes.
  if (wide) {
    ReadString(reinterpret_cast<wchar_t*>(destination), string, size);
  } else {
    ReadString(destination, string, size);
  }
  return VM_RESULT_NONE;
}

int vm_StoreString(ScriptMachine* machine, cell address, std::string_view text, cell size) {
  if (size < 1) return 0;
  text = Fit(text, size, StringForm::Unpacked);
  const auto cells = ScriptMemory(machine).Cells(address, text.size() + 1);
  if (!cells) return 0;
  std::transform(text.begin(), text.end(), cells->begin(),
                 [](char character) { return cell{static_cast<int8_t>(character)}; });
  // For empty text this is also the first cell, so a lone terminator is stored and the return
  // value is 0, as on failure.
  cells->back() = 0;
  // With its sign extended, the first character would make the string read as a packed one.
  cells->front() = static_cast<uint8_t>(cells->front());
  return static_cast<int>(text.size());
}
