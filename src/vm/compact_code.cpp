/*
 * Unpacks compact cells, refusing truncated or overlong input.
 */
#include "vm/compact_code.h"

namespace {

constexpr int kMaxBytesPerCell = 5;

}  // namespace

std::optional<std::vector<cell>> expand(std::span<const uint8_t> bytes, size_t expandedSize) {
  std::vector<cell> cells;
  ucell value = 0;
  int length = 0;
  for (const uint8_t byte : bytes) {
    // The sign bit fills the value before any shift: 0x7F alone gives -1, 0x3F gives 63.
    if (length == 0) value = (byte & kCompactSignFlag) ? ~ucell{0} : 0;
    if (++length > kMaxBytesPerCell) return std::nullopt;
    value = value << kCompactBitsPerByte | (byte & kCompactValueMask);
    if (!(byte & kCompactMoreFlag)) {
      cells.push_back(static_cast<cell>(value));
      length = 0;
    }
  }
  // A nonzero length means the last cell was cut short.
  if (length != 0 || cells.size() * sizeof(cell) != expandedSize) return std::nullopt;
  return cells;
}
