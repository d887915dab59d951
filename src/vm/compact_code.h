// The compact encoding of an image's code and data. A cell is one to five bytes of seven bits each,
// the most significant first, and the highest bit given is the sign.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vm/machine_types.h"

inline constexpr int kCompactBitsPerByte = 7;
inline constexpr uint8_t kCompactValueMask = 0x7F;
// Set in every byte of a cell but its last.
inline constexpr uint8_t kCompactMoreFlag = 0x80;
inline constexpr uint8_t kCompactSignFlag = 0x40;

// Nothing unless `bytes` is a sound encoding of exactly `expandedSize` bytes of cells.
std::optional<std::vector<cell>> expand(std::span<const uint8_t> bytes, size_t expandedSize);
