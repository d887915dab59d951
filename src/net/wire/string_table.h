// Texts that both ends of a link know, and so can send as one byte: their place in sorted order.
// Any other text is sent compressed. Every peer holds a reference to the instance. Any thread may
// encode and decode, as long as none calls `AddString` meanwhile.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "base/containers/ordered_list.h"
#include "base/shared_instance.h"
#include "net/wire/bit_stream.h"
#include "net/wire/string_compressor.h"

using StringTableType = uint8_t;

class StringTable : public SharedInstance<StringTable> {
 public:
  static constexpr size_t kMaxStrings = 254;

  // Without `copyString`, the text must outlive the table. Returns whether the table now holds the
  // text, which it does not when it was full.
  bool AddString(const char* text, bool copyString);

  // `maxChars` is the size of the receiver's buffer, as for `StringCompressor`.
  void EncodeString(const char* text, int maxChars, net::BitStream& output) const;
  // False when the stream ends early, names no entry, or `maxChars` is below 1.
  [[nodiscard]] bool DecodeString(char* text, int maxChars, net::BitStream& input) const;

 private:
  struct Entry {
    const char* text = nullptr;
    std::unique_ptr<char[]> ownCopy;
  };

  static int Compare(const char* text, const Entry& entry) { return std::strcmp(text, entry.text); }

  DataStructures::OrderedList<const char*, Entry, Compare> orderedStringList;
  StringCompressor::Reference compressor_;
};
