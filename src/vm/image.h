// The format of a compiled script, and a view of one that lies in memory: the header, five tables,
// the names, the code and the data, followed in a loaded block by the heap and the stack.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vm/machine_types.h"
#include "vm/script_memory.h"

inline constexpr uint16_t VM_IMAGE_MAGIC = 0xF1E0;
inline constexpr int16_t VM_IMAGE_COMPACT = 0x04;

inline constexpr int kOldestImageVersion = 6;
inline constexpr int kNameTableVersion = 7;
inline constexpr int kMachineVersion = 8;

inline constexpr int kMaxNameLength = 31;
inline constexpr int kInlineNameSize = 20;

#pragma pack(push, 1)
// Offsets count from the start of the image. Each table ends where the next one starts.
struct ScriptFileHeader {
  int32_t size;  // As stored, so before compact code is expanded.
  uint16_t magic;
  int8_t file_version;
  int8_t vm_version;  // The oldest machine that can run the image.
  int16_t flags;
  int16_t defsize;  // The size of a table entry.
  int32_t cod;
  int32_t dat;
  int32_t hea;
  int32_t memory_size;
  int32_t main_entry;  // A code offset; negative when there is no main function.
  int32_t publics;
  int32_t natives;
  int32_t libraries;
  int32_t pubvars;
  int32_t tags;
  int32_t nametable;  // The length of the longest name as a uint16, then the names.
};

// In the wide form of an entry the name itself takes the place of `nameOffset`.
struct ScriptTableEntry {
  cell value;
  uint32_t nameOffset;
};
#pragma pack(pop)

static_assert(sizeof(ScriptFileHeader) == 56 && sizeof(ScriptTableEntry) == 8);

inline constexpr int kNarrowEntrySize = sizeof(ScriptTableEntry);
inline constexpr int kWideEntrySize = sizeof(cell) + kInlineNameSize;

enum class TableKind { Publics, Natives, Libraries, PubVars, Tags };

class ScriptTable {
 public:
  int Count() const { return count_; }
  bool Has(int index) const { return index >= 0 && index < count_; }

  // A public's code offset, a native's id, a variable's address or a tag's id.
  StoredCell& Value(int index) const { return *StoredCell::At(Entry(index)); }
  // Never longer than the image allows, whatever the entry holds.
  std::string_view Name(int index) const;
  bool HasSoundName(int index) const;

 private:
  friend class ScriptImage;
  ScriptTable(uint8_t* block, int32_t start, int32_t end, size_t maxNameLength);

  uint8_t* Entry(int index) const { return entries_ + index * entrySize_; }
  // The bytes within which the name must be terminated.
  std::string_view NameField(int index) const;

  uint8_t* block_;
  uint8_t* entries_;
  int entrySize_;
  int count_;
  size_t maxNameLength_;
};

// Only `Header` and `Check` may be used before `Check` has passed.
class ScriptImage {
 public:
  explicit ScriptImage(uint8_t* block) : block_(block) {}

  // Nothing for a null machine, one without an image, or a bad magic number.
  static std::optional<ScriptImage> Of(const ScriptMachine* machine);

  // The result code for the header, the layout and the names. The code is not looked at.
  int Check() const;

  const ScriptFileHeader& Header() const {
    return *reinterpret_cast<const ScriptFileHeader*>(block_);
  }
  bool IsCompact() const { return (Header().flags & VM_IMAGE_COMPACT) != 0; }
  bool HasNameTable() const { return Header().defsize == kNarrowEntrySize; }
  // As the name table states it.
  int LongestName() const;

  ScriptTable Table(TableKind kind) const;
  std::span<StoredCell> Code() const;
  uint8_t* Data() const { return block_ + Header().dat; }

  // As data addresses.
  cell HeapLow() const { return Header().hea - Header().dat; }
  cell StackTop() const { return Header().memory_size - Header().dat - kCellSize; }

 private:
  struct Bounds {
    int32_t start;
    int32_t end;
  };

  Bounds BoundsOf(TableKind kind) const;
  bool HasSoundLayout() const;
  bool HasSoundNames() const;

  uint8_t* block_;
};

// Where the data of a machine with an image lies: a clone's in its own block.
inline uint8_t* DataOf(const ScriptMachine& machine) {
  return machine.data ? machine.data : ScriptImage(machine.image).Data();
}
