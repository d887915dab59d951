/*
 * Reads a script image in place: the header gives the offsets, BoundsOf turns them into the bounds
 * of each table, and Table wraps those in a ScriptTable that looks up names in the same block.
 * Check must pass before the other reads can be relied on, since Of tests only the magic number.
 * The layout is checked before the names, because reading a name goes through the offsets and the
 * entry size.
 */
#include "vm/image.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr TableKind kAllTables[] = {TableKind::Publics, TableKind::Natives, TableKind::Libraries,
                                    TableKind::PubVars, TableKind::Tags};

}  // namespace

ScriptTable::ScriptTable(uint8_t* block, int32_t start, int32_t end, size_t maxNameLength)
    : block_(block),
      entries_(block + start),
      entrySize_(ScriptImage(block).Header().defsize),
      count_((end - start) / entrySize_),
      maxNameLength_(maxNameLength) {}

std::string_view ScriptTable::NameField(int index) const {
  // Wide entries hold the name inline after their first cell; narrow ones hold its offset from the
  // start of the block.
  if (entrySize_ == kWideEntrySize) {
    return {reinterpret_cast<const char*>(Entry(index) + sizeof(cell)), kInlineNameSize};
  }
  const uint32_t offset = reinterpret_cast<const ScriptTableEntry*>(Entry(index))->nameOffset;
  const uint32_t codeStart = ScriptImage(block_).Header().cod;
  // As unsigned, a negative offset is huge and fails here too; HasSoundName then finds no
  // terminator in the empty field.
  if (offset >= codeStart) return {};
  // One byte more than the longest name leaves room for the terminator.
  return {reinterpret_cast<const char*>(block_ + offset),
          std::min<size_t>(codeStart - offset, maxNameLength_ + 1)};
}

// A name may overlap the natives table, which binding rewrites, so the check at load is not enough.
std::string_view ScriptTable::Name(int index) const {
  // Without a terminator find gives npos, and the limit alone cuts the name.
  const std::string_view field = NameField(index);
  return field.substr(0, std::min(field.find('\0'), maxNameLength_));
}

bool ScriptTable::HasSoundName(int index) const {
  return NameField(index).find('\0') != std::string_view::npos;
}

std::optional<ScriptImage> ScriptImage::Of(const ScriptMachine* machine) {
  if (!machine || !machine->image) return std::nullopt;
  const ScriptImage image(machine->image);
  if (image.Header().magic != VM_IMAGE_MAGIC) return std::nullopt;
  return image;
}

int ScriptImage::Check() const {
  const ScriptFileHeader& header = Header();
  if (header.magic != VM_IMAGE_MAGIC) return VM_RESULT_BAD_FILE_FORMAT;
  if (header.file_version < kOldestImageVersion || header.vm_version > kMachineVersion) {
    return VM_RESULT_NEWER_VERSION;
  }
  return HasSoundLayout() && HasSoundNames() ? VM_RESULT_NONE : VM_RESULT_BAD_FILE_FORMAT;
}

int ScriptImage::LongestName() const {
  uint16_t length;
  // Copied bytewise, since the offset need not be aligned for a uint16_t.
  std::memcpy(&length, block_ + Header().nametable, sizeof length);
  return length;
}

ScriptTable ScriptImage::Table(TableKind kind) const {
  const auto [start, end] = BoundsOf(kind);
  const int maxNameLength =
      HasNameTable() ? std::min(LongestName(), kMaxNameLength) : kInlineNameSize - 1;
  return ScriptTable(block_, start, end, maxNameLength);
}

std::span<StoredCell> ScriptImage::Code() const {
  const ScriptFileHeader& header = Header();
  return {StoredCell::At(block_ + header.cod), (header.dat - header.cod) / sizeof(cell)};
}

ScriptImage::Bounds ScriptImage::BoundsOf(TableKind kind) const {
  const ScriptFileHeader& header = Header();
  const int32_t tagsEnd =
      header.file_version >= kNameTableVersion ? +header.nametable : +header.cod;
  // Must stay in the order of TableKind: each table ends where the next starts, so Natives runs
  // from natives to libraries.
  const int32_t starts[] = {header.publics, header.natives, header.libraries,
                            header.pubvars, header.tags,    tagsEnd};
  const auto index = static_cast<size_t>(kind);
  return {starts[index], starts[index + 1]};
}

bool ScriptImage::HasSoundLayout() const {
  const ScriptFileHeader& header = Header();
  if (header.defsize != kNarrowEntrySize && header.defsize != kWideEntrySize) return false;

  // Carries the end of the previous table, so a table that starts inside the header or runs
  // backwards is refused. The entry size is checked first because it divides below.
  int32_t reached = sizeof header;
  for (const TableKind kind : kAllTables) {
    const auto [start, end] = BoundsOf(kind);
    if (start < reached || end < start || (end - start) % header.defsize != 0) return false;
    reached = end;
  }
  if (header.cod < reached || header.dat < header.cod || header.hea < header.dat) return false;
  if ((header.dat - header.cod) % kCellSize != 0) return false;
  // The topmost cell of the block ends the stack, and must not be a cell of the data.
  if (int64_t{header.hea} + kCellSize > header.memory_size) return false;
  if (header.size < header.cod || header.size > header.memory_size) return false;
  // An image that is not compact holds its data as it stands, so its size must equal hea exactly.
  return IsCompact() || header.size == header.hea;
}

bool ScriptImage::HasSoundNames() const {
  if (HasNameTable()) {
    const int64_t start = Header().nametable;
    // Checked before LongestName reads the two bytes, and before Table, which calls it too.
    if (start < 0 || start + int64_t{sizeof(uint16_t)} > Header().cod) return false;
    if (LongestName() > kMaxNameLength) return false;
  }
  for (const TableKind kind : kAllTables) {
    const ScriptTable table = Table(kind);
    for (int index = 0; index < table.Count(); ++index) {
      if (!table.HasSoundName(index)) return false;
    }
  }
  return true;
}
