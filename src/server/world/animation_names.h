// The animations of the game world by number: each entry is "LIBRARY:NAME" in upper case, numbered
// from 1 as in the animation word of a player's on-foot report. Constant data; any thread may read
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

class AnimationNameTable {
 public:
  static constexpr int32_t kFirstIndex = 1;
  static constexpr int32_t kLastIndex = 1812;
  // An entry fills a zero-filled field of this many bytes, so its text is at most one byte shorter.
  static constexpr size_t kEntryBytes = 36;

  // The entry's text for 1..1812, or none when the index is outside or the table lacks that entry.
  static std::optional<std::string_view> GetName(int32_t index);

  // The index of the first entry equal to "library:name" in upper case, or -1. Halves longer than
  // 36 together give -1. An empty half matches nothing, since every entry has both.
  static int32_t FindIndex(std::string_view library, std::string_view name);
};
