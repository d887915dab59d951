#include "server/world/variable_store.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace {

// Up to this many slots, a name is looked for by comparing it with each slot's; the table of names
// is kept all the same, for the larger stores.
constexpr int kSlotsComparedInPlace = 8;

// A name as it is stored: upper case, at most 40 characters.
class StoredName {
 public:
  explicit StoredName(std::string_view name) {
    name = UpToTerminator(name);
    fits_ = name.size() <= kMaxVariableNameLength;
    if (!fits_) return;
    length_ = name.size();
    std::transform(name.begin(), name.end(), text_, ToUpperChar);
  }

  // A name that does not fit can never be stored, so it names nothing.
  bool Fits() const { return fits_; }
  std::string_view View() const { return {text_, length_}; }

 private:
  char text_[kMaxVariableNameLength + 1] = {};
  size_t length_ = 0;
  bool fits_ = false;
};

}  // namespace

VariableEntry& VariableEntry::operator=(VariableEntry&& other) noexcept {
  if (this == &other) return *this;
  delete[] stringValue;
  std::memcpy(name, other.name, sizeof name);
  readOnly = other.readOnly;
  type = other.type;
  intValue = other.intValue;
  floatValue = other.floatValue;
  stringValue = other.stringValue;
  other.stringValue = nullptr;
  return *this;
}

std::string_view VariableEntry::Name() const { return {name, strnlen(name, sizeof name)}; }

void VariableEntry::SetText(std::string_view text) {
  text = UpToTerminator(text);
  char* copy = new char[text.size() + 1]();
  std::memcpy(copy, text.data(), text.size());
  delete[] stringValue;
  stringValue = copy;
}

void VariableEntry::ReleaseText() {
  delete[] stringValue;
  stringValue = nullptr;
}

int VariableStore::Find(std::string_view name) const {
  const StoredName stored(name);
  if (!stored.Fits()) return -1;
  const std::string_view wanted = stored.View();
  // A player holds a handful of variables, and a script asks for one on every report: comparing
  // the few names in their slots costs less than hashing the name and following the table.
  if (UpperIndex() <= kSlotsComparedInPlace) {
    for (int slot = 0; slot < UpperIndex(); ++slot) {
      const VariableEntry& entry = entries_[slot];
      if (used_[slot] && std::memcmp(entry.name, wanted.data(), wanted.size()) == 0 &&
          entry.name[wanted.size()] == '\0') {
        return slot;
      }
    }
    return -1;
  }
  const auto found = slotOfName_.find(wanted);
  return found != slotOfName_.end() ? found->second : -1;
}

int VariableStore::Add(std::string_view name) {
  const StoredName stored(name);
  if (!stored.Fits() || usedCount_ == capacity_ || slotOfName_.contains(stored.View())) return -1;

  // Every slot below the upper index is used unless the count says otherwise.
  const int slot = usedCount_ == UpperIndex()
                       ? UpperIndex()
                       : static_cast<int>(std::find(used_.begin(), used_.end(), 0) - used_.begin());
  if (slot == UpperIndex()) {
    entries_.emplace_back();
    used_.push_back(0);
  }
  VariableEntry& entry = entries_[slot];
  std::memcpy(entry.name, stored.View().data(), stored.View().size());
  used_[slot] = 1;
  ++usedCount_;
  slotOfName_.emplace(stored.View(), slot);
  return slot;
}

const VariableEntry* VariableStore::FindEntry(std::string_view name) const {
  const int slot = Find(name);
  return slot >= 0 ? &entries_[slot] : nullptr;
}

VariableEntry* VariableStore::EntryToWrite(std::string_view name, bool lock, VariableType type) {
  int slot = Find(name);
  if (slot < 0) slot = Add(name);
  if (slot < 0) return nullptr;
  VariableEntry& entry = entries_[slot];
  if (lock) {
    entry.readOnly = 1;
  } else if (entry.readOnly) {
    return nullptr;
  }
  // A text is of no use once the variable holds another type.
  if (type != VariableType::String) entry.ReleaseText();
  entry.type = type;
  return &entry;
}

bool VariableStore::SetInt(std::string_view name, int32_t value, bool lock) {
  VariableEntry* entry = EntryToWrite(name, lock, VariableType::Int);
  if (entry) entry->intValue = value;
  return entry;
}

bool VariableStore::SetString(std::string_view name, std::string_view text, bool lock) {
  VariableEntry* entry = EntryToWrite(name, lock, VariableType::String);
  if (entry) entry->SetText(text);
  return entry;
}

bool VariableStore::SetFloat(std::string_view name, float value, bool lock) {
  VariableEntry* entry = EntryToWrite(name, lock, VariableType::Float);
  if (entry) entry->floatValue = value;
  return entry;
}

int32_t VariableStore::GetInt(std::string_view name) const {
  const VariableEntry* entry = FindEntry(name);
  return entry && entry->type == VariableType::Int ? entry->intValue : 0;
}

const char* VariableStore::GetString(std::string_view name) const {
  const VariableEntry* entry = FindEntry(name);
  return entry && entry->type == VariableType::String ? entry->stringValue : nullptr;
}

float VariableStore::GetFloat(std::string_view name) const {
  const VariableEntry* entry = FindEntry(name);
  return entry && entry->type == VariableType::Float ? entry->floatValue : 0.0f;
}

VariableType VariableStore::GetType(std::string_view name) const {
  const VariableEntry* entry = FindEntry(name);
  return entry ? entry->type : VariableType::None;
}

bool VariableStore::Destroy(std::string_view name) {
  const StoredName stored(name);
  if (!stored.Fits()) return false;
  const auto found = slotOfName_.find(stored.View());
  if (found == slotOfName_.end()) return false;
  const int slot = found->second;
  slotOfName_.erase(found);
  entries_[slot] = VariableEntry();
  used_[slot] = 0;
  --usedCount_;
  UpdateUpperIndex();
  return true;
}

const VariableEntry* VariableStore::GetEntry(int index) const {
  const auto slot = static_cast<unsigned>(index);
  return slot < used_.size() && used_[slot] ? &entries_[slot] : nullptr;
}

void VariableStore::UpdateUpperIndex() {
  while (!used_.empty() && !used_.back()) {
    used_.pop_back();
    entries_.pop_back();
  }
  // A store that empties gives its memory back.
  if (used_.empty()) {
    used_.shrink_to_fit();
    entries_.shrink_to_fit();
  }
}

uint8_t VariableStore::NameChecksum(std::string_view name) {
  uint8_t sum = 0;
  for (const char c : name) sum = static_cast<uint8_t>(sum + (c & 0x0F));
  return sum;
}
