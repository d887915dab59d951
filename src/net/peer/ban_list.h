// Addresses that may not reach the peer, for a time or for good. Any thread may use it; each
// operation holds one lock for its whole look-up and change. Every datagram is tested, so a whole
// address is found by hashing, and only the entries with a '*' are searched.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class PeerBanList {
 public:
  // Whether `Add` takes the text: not an empty one, not "127.0.0.1" (the server's own machine must
  // always reach it), and none of 16 characters or more.
  static bool Accepts(std::string_view ip);
  // Nothing for a text that it does not accept. Adding an address again replaces its expiry. No
  // expiry means for ever.
  void Add(std::string_view ip, std::optional<int64_t> expiryMs);
  void Remove(std::string_view ip);
  void Clear();
  // Removes the entries that have expired. A '*' in an entry matches the rest of an address
  // that still has a character there; what follows the '*' is ignored.
  bool IsBanned(std::string_view ip, int64_t nowMs);
  // Whether anything is banned; `IsBanned` is false while nothing is. Lets the test of every
  // datagram skip writing out its sender's address, and the lock.
  bool IsEmpty() const { return count_.load(std::memory_order_acquire) == 0; }

 private:
  using Expiry = std::optional<int64_t>;

  struct Entry {
    std::string ip;
    Expiry expiryMs;
  };

  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  static bool Matches(std::string_view entry, std::string_view ip);
  static bool HasExpired(const Expiry& expiryMs, int64_t nowMs) {
    return expiryMs && *expiryMs < nowMs;
  }
  void Count() { count_ = whole_.size() + wildcards_.size(); }
  // Removes every expired whole address once the earliest of them has expired.
  void SweepWhole(int64_t nowMs);

  std::mutex mutex_;
  std::unordered_map<std::string, Expiry, TextHash, std::equal_to<>> whole_;
  std::vector<Entry> wildcards_;
  std::optional<int64_t> earliestWholeExpiryMs_;
  // Lets the test of every datagram skip the lock while nobody is banned.
  std::atomic<size_t> count_ = 0;
};
