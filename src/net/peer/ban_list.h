// Addresses that may not reach the peer, for a time or for good. Any thread may use it; each
// operation holds one lock for its whole look-up and change.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class BanList {
 public:
  // Nothing for an empty text, for "127.0.0.1" or for one of 16 characters or more. Adding an
  // address again replaces its expiry. No expiry means for ever.
  void Add(std::string_view ip, std::optional<int64_t> expiryMs);
  void Remove(std::string_view ip);
  void Clear();
  // Removes every expired entry that it passes. A '*' in an entry matches the rest of an address
  // that still has a character there; what follows the '*' is ignored.
  bool IsBanned(std::string_view ip, int64_t nowMs);

 private:
  struct Entry {
    std::string ip;
    std::optional<int64_t> expiryMs;
  };

  static bool Matches(std::string_view entry, std::string_view ip);

  std::mutex mutex_;
  std::vector<Entry> entries_;
  // Lets the test of every datagram skip the lock while nobody is banned.
  std::atomic<size_t> count_ = 0;
};
