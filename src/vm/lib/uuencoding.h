// Raw bytes as one printable line: a character for their count, then one for every six bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kMostBytesPerUuLine = 63;

// The line ends with a newline, and its last group is not padded.
std::string EncodeUuLine(std::span<const uint8_t> bytes);
// As many bytes as the line states; characters that it lacks count as 0.
std::vector<uint8_t> DecodeUuLine(std::string_view line);
