#include "net/peer/ban_list.h"

#include <algorithm>

namespace {

constexpr size_t kMaxIpLength = 15;

bool IsAcceptable(std::string_view ip) { return !ip.empty() && ip.size() <= kMaxIpLength; }
bool IsWildcard(std::string_view ip) { return ip.find('*') != std::string_view::npos; }

}  // namespace

bool PeerBanList::Accepts(std::string_view ip) { return IsAcceptable(ip) && ip != "127.0.0.1"; }

void PeerBanList::Add(std::string_view ip, std::optional<int64_t> expiryMs) {
  if (!Accepts(ip)) return;
  const std::lock_guard lock(mutex_);
  if (!IsWildcard(ip)) {
    whole_.insert_or_assign(std::string(ip), expiryMs);
    if (expiryMs) {
      earliestWholeExpiryMs_ = std::min(earliestWholeExpiryMs_.value_or(*expiryMs), *expiryMs);
    }
  } else if (const auto found = std::ranges::find(wildcards_, ip, &Entry::ip);
             found != wildcards_.end()) {
    found->expiryMs = expiryMs;
  } else {
    wildcards_.push_back({std::string(ip), expiryMs});
  }
  Count();
}

void PeerBanList::Remove(std::string_view ip) {
  if (!IsAcceptable(ip)) return;
  const std::lock_guard lock(mutex_);
  if (const auto whole = whole_.find(ip); whole != whole_.end()) whole_.erase(whole);
  if (const auto found = std::ranges::find(wildcards_, ip, &Entry::ip); found != wildcards_.end()) {
    std::swap(*found, wildcards_.back());
    wildcards_.pop_back();
  }
  Count();
}

void PeerBanList::Clear() {
  const std::lock_guard lock(mutex_);
  whole_.clear();
  wildcards_.clear();
  earliestWholeExpiryMs_.reset();
  Count();
}

bool PeerBanList::IsBanned(std::string_view ip, int64_t nowMs) {
  if (!IsAcceptable(ip) || IsEmpty()) return false;
  const std::lock_guard lock(mutex_);
  SweepWhole(nowMs);
  bool isBanned = whole_.contains(ip);
  for (size_t i = 0; i < wildcards_.size() && !isBanned;) {
    Entry& entry = wildcards_[i];
    if (HasExpired(entry.expiryMs, nowMs)) {
      std::swap(entry, wildcards_.back());
      wildcards_.pop_back();
      continue;
    }
    isBanned = Matches(entry.ip, ip);
    ++i;
  }
  Count();
  return isBanned;
}

void PeerBanList::SweepWhole(int64_t nowMs) {
  if (!HasExpired(earliestWholeExpiryMs_, nowMs)) return;
  earliestWholeExpiryMs_.reset();
  for (auto entry = whole_.begin(); entry != whole_.end();) {
    if (HasExpired(entry->second, nowMs)) {
      entry = whole_.erase(entry);
      continue;
    }
    if (entry->second) {
      earliestWholeExpiryMs_ =
          std::min(earliestWholeExpiryMs_.value_or(*entry->second), *entry->second);
    }
    ++entry;
  }
}

bool PeerBanList::Matches(std::string_view entry, std::string_view ip) {
  const size_t common = std::min(entry.size(), ip.size());
  size_t i = 0;
  while (i < common && entry[i] == ip[i]) ++i;
  if (i == entry.size() && i == ip.size()) return true;
  // Stored ban files rely on everything after a '*' being ignored.
  return i < entry.size() && entry[i] == '*' && i < ip.size();
}
