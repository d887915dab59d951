// Named values that every script can read and write: one store per player, and one for the whole
// server. A name is found by hash; its slot number (the lowest free one when it was made) is what
// scripts see when they list the variables. Slots are allocated up to the highest one in use only,
// so a store nobody writes to costs a few words. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

inline constexpr int kPlayerVariableCapacity = 800;
inline constexpr int kServerVariableCapacity = 2000;
inline constexpr size_t kMaxVariableNameLength = 40;

enum class VariableType : int32_t { None = 0, Int = 1, String = 2, Float = 3 };

// One named value. Plug-ins may be handed these records, so the layout is a binary interface.
#pragma pack(push, 1)
struct VariableEntry {
  // Upper case, zero-terminated.
  char name[kMaxVariableNameLength + 1] = {};
  // 1: only a write that carries the lock flag may change the entry.
  int32_t readOnly = 0;
  VariableType type = VariableType::None;
  int32_t intValue = 0;
  float floatValue = 0;
  // A zero-terminated copy of the text, owned by the entry; set while the type is String.
  char* stringValue = nullptr;

  VariableEntry() = default;
  VariableEntry(VariableEntry&& other) noexcept { *this = std::move(other); }
  VariableEntry& operator=(VariableEntry&& other) noexcept;
  ~VariableEntry() { delete[] stringValue; }

  std::string_view Name() const;
  void SetText(std::string_view text);
  void ReleaseText();
};
#pragma pack(pop)
static_assert(sizeof(VariableEntry) == 57 + sizeof(char*));

class VariableStore {
 public:
  explicit VariableStore(int capacity) : capacity_(capacity) {}

  int Capacity() const { return capacity_; }
  // The highest used slot + 1, or 0; a listing asks every slot below it.
  int UpperIndex() const { return static_cast<int>(entries_.size()); }

  // Names are compared after upper-casing the letters a to z, and are stored that way.
  // The slot holding the name, or -1.
  int Find(std::string_view name) const;
  // The lowest free slot, now holding the name with no type; -1 when every slot is used, the name
  // is longer than 40 characters, or the store already holds it (a name lives in one slot).
  int Add(std::string_view name);

  // Each creates the variable when missing. With `lock` the entry becomes read-only; without it a
  // read-only entry refuses. False when refused or when no slot can hold the name.
  bool SetInt(std::string_view name, int32_t value, bool lock);
  bool SetString(std::string_view name, std::string_view text, bool lock);
  bool SetFloat(std::string_view name, float value, bool lock);

  // A read of the wrong type gives the reader's empty result, never a conversion.
  int32_t GetInt(std::string_view name) const;
  // The stored text, or null when missing or not a string; valid until the variable changes.
  const char* GetString(std::string_view name) const;
  float GetFloat(std::string_view name) const;
  VariableType GetType(std::string_view name) const;

  // Frees the slot; false when the name is missing.
  bool Destroy(std::string_view name);
  // The entry in a used slot, or null for a free one and any index outside the store.
  const VariableEntry* GetEntry(int index) const;
  // Drops the free slots above the highest used one, which lowers the upper index.
  void UpdateUpperIndex();

  // The sum of the low four bits of each character, modulo 256.
  static uint8_t NameChecksum(std::string_view name);

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };

  // Finds or adds the name and applies the lock rule: the entry, now of the type, or null.
  VariableEntry* EntryToWrite(std::string_view name, bool lock, VariableType type);
  const VariableEntry* FindEntry(std::string_view name) const;

  int capacity_;
  // Slots 0 to the upper index - 1; a free one is all zero.
  std::vector<VariableEntry> entries_;
  std::vector<uint8_t> used_;
  int usedCount_ = 0;
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> slotOfName_;
};

// Owned by each player, and renewed empty whenever the player's record is cleared.
class PlayerVarStore : public VariableStore {
 public:
  PlayerVarStore() : VariableStore(kPlayerVariableCapacity) {}
};

// The server's own, which lives as long as the process.
class ServerVarStore : public VariableStore {
 public:
  ServerVarStore() : VariableStore(kServerVariableCapacity) {}
};
