#include "support/script/image_writer.h"

#include <algorithm>
#include <cstring>

#include "vm/compact_code.h"
#include "vm/image.h"

namespace {

using Bytes = std::vector<uint8_t>;

int32_t SizeOf(const Bytes& bytes) { return static_cast<int32_t>(bytes.size()); }

void AppendCell(Bytes& bytes, cell value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// Padded with zeroes, or cut, to `size` bytes.
void AppendName(Bytes& bytes, const std::string& name, size_t size) {
  for (size_t index = 0; index < size; ++index) {
    bytes.push_back(index < name.size() ? name[index] : '\0');
  }
}

void AppendCompactCell(Bytes& bytes, cell value) {
  int shift = 0;
  while ((value >> shift) < -kCompactSignFlag || (value >> shift) >= kCompactSignFlag) {
    shift += kCompactBitsPerByte;
  }
  for (; shift >= 0; shift -= kCompactBitsPerByte) {
    bytes.push_back(((value >> shift) & kCompactValueMask) | (shift > 0 ? kCompactMoreFlag : 0));
  }
}

}  // namespace

std::vector<uint8_t> CompactCells(const std::vector<cell>& cells) {
  Bytes bytes;
  for (const cell value : cells) AppendCompactCell(bytes, value);
  return bytes;
}

std::vector<uint8_t> WriteImage(const ImageContents& contents, const ImageOptions& options) {
  ScriptFileHeader header{};
  header.magic = VM_IMAGE_MAGIC;
  header.file_version = header.vm_version = kMachineVersion;
  header.flags = options.compact ? VM_IMAGE_COMPACT : 0;
  header.defsize = options.inlineNames ? kWideEntrySize : kNarrowEntrySize;
  header.main_entry = contents.mainEntry;
  const size_t entryCount = contents.publics.size() + contents.natives.size() +
                            contents.variables.size() + contents.tags.size();
  header.nametable = static_cast<int32_t>(sizeof header + entryCount * header.defsize);

  Bytes image(sizeof header);
  Bytes names(options.inlineNames ? 0 : sizeof(uint16_t));
  const auto appendTable = [&](const std::vector<ImageEntry>& table) {
    const int32_t start = SizeOf(image);
    for (const auto& [name, value] : table) {
      AppendCell(image, value);
      if (options.inlineNames) {
        AppendName(image, name, kInlineNameSize);
      } else {
        AppendCell(image, header.nametable + SizeOf(names));
        AppendName(names, name, name.size() + 1);
        names[0] = std::max(names[0], static_cast<uint8_t>(name.size()));
      }
    }
    return start;
  };
  header.publics = appendTable(contents.publics);
  header.natives = appendTable(contents.natives);
  header.libraries = appendTable({});
  header.pubvars = appendTable(contents.variables);
  header.tags = appendTable(contents.tags);
  while (names.size() % sizeof(cell) != 0) names.push_back(0);
  image.insert(image.end(), names.begin(), names.end());

  header.cod = SizeOf(image);
  header.dat = header.cod + static_cast<int32_t>(contents.code.size() * sizeof(cell));
  header.hea = header.dat + static_cast<int32_t>(contents.data.size() * sizeof(cell));
  header.memory_size = header.hea + options.stackBytes;
  const auto append = options.compact ? AppendCompactCell : AppendCell;
  for (const cell value : contents.code) append(image, value);
  for (const cell value : contents.data) append(image, value);
  header.size = SizeOf(image);
  std::memcpy(image.data(), &header, sizeof header);
  return image;
}
