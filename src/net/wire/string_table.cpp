#include "net/wire/string_table.h"

#include <utility>

#include "net/wire/message_writer.h"

bool StringTable::AddString(const char* text, bool copyString) {
  if (text == nullptr) return false;
  if (orderedStringList.Contains(text)) return true;
  if (orderedStringList.Size() == kMaxStrings) return false;

  Entry entry{text, nullptr};
  if (copyString) {
    entry.ownCopy = std::make_unique<char[]>(std::strlen(text) + 1);
    entry.text = std::strcpy(entry.ownCopy.get(), text);
  }
  orderedStringList.Insert(text, std::move(entry));
  return true;
}

void StringTable::EncodeString(const char* text, int maxChars, net::BitStream& output) const {
  if (text != nullptr) {
    if (const auto [index, found] = orderedStringList.Find(text); found) {
      return WriteFields(output, true, static_cast<StringTableType>(index));
    }
  }
  output.Write(false);
  compressor_->EncodeToStream(text, maxChars, output);
}

bool StringTable::DecodeString(char* text, int maxChars, net::BitStream& input) const {
  bool isInTable;
  if (text == nullptr || maxChars < 1 || !input.Read(isInTable)) return false;
  if (!isInTable) return compressor_->DecodeFromStream(text, maxChars, input);

  StringTableType index;
  if (!input.Read(index) || index >= orderedStringList.Size()) return false;
  std::strncpy(text, orderedStringList[index].text, static_cast<size_t>(maxChars) - 1);
  text[maxChars - 1] = '\0';
  return true;
}
