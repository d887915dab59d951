#include "net/peer/ban_list.h"

#include <algorithm>

namespace {

constexpr size_t kMaxIpLength = 15;

bool IsAcceptable(std::string_view ip) { return !ip.empty() && ip.size() <= kMaxIpLength; }

}  // namespace

void BanList::Add(std::string_view ip, std::optional<int64_t> expiryMs) {
  // The server's own machine must always be able to reach it.
  if (!IsAcceptable(ip) || ip == "127.0.0.1") return;
  const std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(entries_, ip, &Entry::ip);
  if (found != entries_.end()) {
    found->expiryMs = expiryMs;
  } else {
    entries_.push_back({std::string(ip), expiryMs});
  }
  count_ = entries_.size();
}

void BanList::Remove(std::string_view ip) {
  if (!IsAcceptable(ip)) return;
  const std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(entries_, ip, &Entry::ip);
  if (found == entries_.end()) return;
  std::swap(*found, entries_.back());
  entries_.pop_back();
  count_ = entries_.size();
}

void BanList::Clear() {
  const std::lock_guard lock(mutex_);
  entries_.clear();
  count_ = 0;
}

bool BanList::IsBanned(std::string_view ip, int64_t nowMs) {
  if (!IsAcceptable(ip) || count_ == 0) return false;
  const std::lock_guard lock(mutex_);
  for (size_t i = 0; i < entries_.size();) {
    Entry& entry = entries_[i];
    if (entry.expiryMs && *entry.expiryMs < nowMs) {
      std::swap(entry, entries_.back());
      entries_.pop_back();
      count_ = entries_.size();
      continue;
    }
    if (Matches(entry.ip, ip)) return true;
    ++i;
  }
  return false;
}

bool BanList::Matches(std::string_view entry, std::string_view ip) {
  const size_t common = std::min(entry.size(), ip.size());
  size_t i = 0;
  while (i < common && entry[i] == ip[i]) ++i;
  if (i == entry.size() && i == ip.size()) return true;
  // Stored ban files rely on everything after a '*' being ignored.
  return i < entry.size() && entry[i] == '*' && i < ip.size();
}
