// The checked way for natives to reach their arguments and the script's memory. Whatever a script
// passes, nothing handed out here lies outside what `vm_GetAddr` accepts. Views stay valid while
// the image is loaded, and belong to the machine's thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vm/machine_types.h"

inline constexpr cell kCellSize = sizeof(cell);

constexpr float CellToFloat(cell value) { return std::bit_cast<float>(value); }
constexpr cell FloatToCell(float value) { return std::bit_cast<cell>(value); }

// A cell where it lies in script memory. It reads and assigns like a `cell`, but at any alignment,
// since a script may name any byte address.
class StoredCell {
 public:
  static StoredCell* At(void* pointer) { return static_cast<StoredCell*>(pointer); }
  static const StoredCell* At(const void* pointer) {
    return static_cast<const StoredCell*>(pointer);
  }

  operator cell() const {
    cell value;
    std::memcpy(&value, bytes_, sizeof value);
    return value;
  }

  StoredCell& operator=(cell value) {
    std::memcpy(bytes_, &value, sizeof value);
    return *this;
  }

 private:
  uint8_t bytes_[sizeof(cell)];
};

// A native's arguments, numbered from 1 as in `params`. One that was not passed reads as 0.
class NativeArgs {
 public:
  explicit NativeArgs(const cell* params)
      : params_(StoredCell::At(params)), count_(params_[0] / kCellSize) {}

  int Count() const { return count_; }
  cell operator[](int number) const {
    return number >= 1 && number <= count_ ? cell{params_[number]} : 0;
  }
  float Float(int number) const { return CellToFloat((*this)[number]); }

 private:
  const StoredCell* params_;
  int count_;
};

// Unpacked is one character a cell; packed is four, the first in the most significant byte.
enum class StringForm { Unpacked, Packed };

// The cells that a string of `length` characters takes, its terminator included.
constexpr size_t StringCellCount(size_t length, StringForm form) {
  return (form == StringForm::Packed ? length / sizeof(cell) : length) + 1;
}

// A view of a script string of either form. Its length is measured once, when the view is made.
class ScriptString {
 public:
  static constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

  ScriptString() = default;
  // Ends at the terminator or, lacking one, with `cells`.
  explicit ScriptString(std::span<const StoredCell> cells)
      : ScriptString(cells.data(), cells.size()) {}
  // Reads no cell beyond the terminator or the first `maxCells`.
  ScriptString(const StoredCell* cells, size_t maxCells);

  // The empty string is unpacked.
  StringForm Form() const { return form_; }
  bool IsPacked() const { return form_ == StringForm::Packed; }
  size_t Length() const { return length_; }

  // A whole cell of an unpacked string, 0 to 255 of a packed one; 0 from `Length()` on.
  cell operator[](size_t index) const {
    if (index >= length_) return 0;
    return IsPacked() ? PackedCharacter(index) : cell{cells_[index]};
  }

  // The low bytes of the characters, up to the first that is 0, as a C caller would see them.
  std::string Text(size_t maxLength = kNoLimit) const;

  // How far up in its cell character `index` of a packed string lies.
  static constexpr int PackedShift(size_t index) {
    return static_cast<int>(sizeof(cell) - 1 - index % sizeof(cell)) * 8;
  }

 private:
  cell PackedCharacter(size_t index) const {
    return (cells_[index / sizeof(cell)] >> PackedShift(index)) & 0xFF;
  }

  const StoredCell* cells_ = nullptr;
  size_t length_ = 0;
  StringForm form_ = StringForm::Unpacked;
};

// The memory that a script has in use at the moment that this is made: its data and heap, and its
// stack. Those are two regions, and no range may leave the one in which it starts. Addresses and
// counts are 64 bits wide so that callers can compute them without wrapping.
class ScriptMemory {
 public:
  static constexpr cell kNoLimit = std::numeric_limits<cell>::max();

  // Of a null machine, or one without an image, every address is refused.
  explicit ScriptMemory(const ScriptMachine* machine);

  // From `address` to the end of its region; empty when the address is refused.
  std::span<StoredCell> CellsFrom(int64_t address) const;
  std::span<uint8_t> BytesFrom(int64_t address) const;

  // Nothing when `count` is negative, or `address` or any element is refused.
  std::optional<std::span<StoredCell>> Cells(int64_t address, int64_t count) const;
  std::optional<std::span<uint8_t>> Bytes(int64_t address, int64_t count) const;

  std::optional<cell> Read(int64_t address) const;
  bool Write(int64_t address, cell value) const;

  // A refused address gives the empty string.
  ScriptString String(int64_t address) const { return ScriptString(CellsFrom(address)); }
  std::string Text(int64_t address) const { return String(address).Text(); }

  // `vm_SetString` into at most `size` cells. Writes nothing and fails when `size` is below 1 or a
  // cell to be written is refused.
  bool WriteString(int64_t address, std::string_view text, cell size = kNoLimit,
                   StringForm form = StringForm::Unpacked) const;

 private:
  uint8_t* data_ = nullptr;
  cell heapTop_ = 0;
  cell stackPtr_ = 0;
  cell stackTop_ = 0;
};
