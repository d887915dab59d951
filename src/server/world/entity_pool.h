// A numbered table of world records: the ids that scripts and clients use, the highest id in use,
// and the records' lives.
//
// Scripts may destroy a record, or a player, from inside any event that an operation on it raises.
// An operation that raises one therefore keeps its record alive with `Hold` and asks `Holds`
// afterwards whether the pool still has that same record under the id: a new record may have taken
// the id meanwhile. While an id is being destroyed (`DestroyScope`) it is neither handed out nor
// destroyed again.
//
// Slots are allocated up to the highest id ever used, so a pool nobody fills costs a few words.
// Main thread only.
#pragma once

#include <memory>
#include <utility>
#include <vector>

template <typename Record, int Capacity, int FirstId = 0>
class EntityPool {
 public:
  static constexpr int kCapacity = Capacity;
  static constexpr int kFirstId = FirstId;

  static constexpr bool IsValidId(int id) { return id >= FirstId && id < Capacity; }

  // Null for an id out of range or free.
  Record* Get(int id) const {
    return IsValidId(id) && id < static_cast<int>(slots_.size()) ? slots_[id].record.get()
                                                                 : nullptr;
  }
  bool Has(int id) const { return Get(id) != nullptr; }

  // Keeps the record alive, whatever scripts do meanwhile; empty for a free id.
  std::shared_ptr<Record> Hold(int id) const {
    return Get(id) ? slots_[id].record : std::shared_ptr<Record>();
  }
  // Whether the id still names this very record.
  bool Holds(int id, const Record* record) const { return record && Get(id) == record; }

  // The lowest id that is free and not being destroyed; `Capacity` when there is none.
  int FreeId() const {
    for (int id = FirstId; id < Capacity; ++id) {
      if (id >= static_cast<int>(slots_.size())) return id;
      if (!slots_[id].record && !slots_[id].destroying) return id;
    }
    return Capacity;
  }

  // Puts a new record under a free id.
  template <typename... Arguments>
  Record& Emplace(int id, Arguments&&... arguments) {
    if (id >= static_cast<int>(slots_.size())) slots_.resize(id + 1);
    slots_[id].record = std::make_shared<Record>(std::forward<Arguments>(arguments)...);
    ++count_;
    if (id > highestId_) highestId_ = id;
    return *slots_[id].record;
  }

  // Takes the record out of the pool. It lives on while somebody holds it.
  std::shared_ptr<Record> Take(int id) {
    if (!Get(id)) return nullptr;
    std::shared_ptr<Record> record = std::move(slots_[id].record);
    --count_;
    if (id == highestId_) {
      while (highestId_ > FirstId && !slots_[highestId_].record) --highestId_;
      if (!slots_[highestId_].record) highestId_ = 0;
    }
    return record;
  }

  bool IsBeingDestroyed(int id) const {
    return IsValidId(id) && id < static_cast<int>(slots_.size()) && slots_[id].destroying;
  }

  // Marks an id as being destroyed for the scope's life. Test `IsBeingDestroyed` first: a nested
  // destroy of the same id must fail.
  class DestroyScope {
   public:
    DestroyScope(EntityPool& pool, int id) : pool_(pool), id_(id) {
      if (id_ >= static_cast<int>(pool_.slots_.size())) pool_.slots_.resize(id_ + 1);
      pool_.slots_[id_].destroying = true;
    }
    ~DestroyScope() { pool_.slots_[id_].destroying = false; }
    DestroyScope(const DestroyScope&) = delete;
    DestroyScope& operator=(const DestroyScope&) = delete;

   private:
    EntityPool& pool_;
    int id_;
  };

  // The highest id in use: 0 both for an empty pool and for one that holds only id 0.
  int HighestId() const { return highestId_; }
  int Count() const { return count_; }
  // One above the last slot that has ever been used; loops need go no further.
  int SlotsInUse() const { return static_cast<int>(slots_.size()); }

  // Visits every record from the first id up, testing each slot as it reaches it, so that records
  // added or removed by the visit are seen or skipped as they stand then.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (int id = FirstId; id < static_cast<int>(slots_.size()); ++id) {
      if (Record* record = slots_[id].record.get()) visit(id, *record);
    }
  }

 private:
  struct Slot {
    std::shared_ptr<Record> record;
    bool destroying = false;
  };

  std::vector<Slot> slots_;
  int highestId_ = 0;
  int count_ = 0;
};
