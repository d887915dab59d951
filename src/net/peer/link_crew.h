// The threads that take the links' turns together. A link's turn always runs on the member of its
// slot (slot modulo the crew's size), so one link's turns never overlap and keep their order with
// no lock of their own, and a member fills only the send lane of the same number. The caller is
// member 0; the others wait for the next round on threads of their own. Of the members, only the
// first `Members()` take part, as many as the send lanes in use; the others sleep, and no round
// wakes them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

class LinkCrew {
 public:
  // `members` of at least 1, all taking part until `Use`; a crew of 1 takes every turn on the
  // caller's thread.
  explicit LinkCrew(size_t members);
  ~LinkCrew();
  LinkCrew(const LinkCrew&) = delete;
  LinkCrew& operator=(const LinkCrew&) = delete;

  size_t Members() const { return inUse_; }
  size_t MostMembers() const { return helpers_.size() + 1; }
  size_t MemberOf(uint16_t slot) const { return slot % Members(); }
  // Lets the first `count` members take part, clamped to 1 and `MostMembers()`. Between rounds.
  void Use(size_t count);

  // Calls `work(member)` once on each member, all at once, and returns when all have returned.
  // What the members wrote is then visible to the caller, and what the caller wrote before is
  // visible to the members.
  template <typename Work>
  void Each(Work& work) {
    Start([](void* context, size_t member) { (*static_cast<Work*>(context))(member); }, &work);
  }

  // Calls `turn(slot)` once for each of `slots`, on the slot's member, in the order of `slots`
  // on each member.
  template <typename Turn>
  void Run(std::span<const uint16_t> slots, Turn& turn) {
    auto work = [&](size_t member) {
      for (const uint16_t slot : slots) {
        if (MemberOf(slot) == member) turn(slot);
      }
    };
    Each(work);
  }

 private:
  using WorkFunction = void (*)(void*, size_t);

  void Start(WorkFunction work, void* context);
  void Serve(size_t member);

  // A member on a thread of its own, woken alone so that a round wakes only those taking part.
  struct Helper {
    std::condition_variable started;
    uint64_t round = 0;  // Under `mutex_`: the last round that it was called to.
    std::thread thread;
  };

  std::mutex mutex_;
  std::condition_variable finished_;
  // Under `mutex_`.
  uint64_t round_ = 0;
  size_t running_ = 0;
  bool stopping_ = false;
  // Set before a round starts; read by its members.
  WorkFunction work_ = nullptr;
  void* context_ = nullptr;
  size_t inUse_ = 1;  // The caller's.
  std::vector<std::unique_ptr<Helper>> helpers_;
};
