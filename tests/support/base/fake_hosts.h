// Stands in for the system's resolver for as long as it lives: the listed names resolve, every
// other name is unknown, and no look-up leaves the process. Other threads may resolve meanwhile.
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "base/resolver.h"

class FakeHosts {
 public:
  // A name that is listed several times has several addresses.
  struct Entry {
    std::string name;
    std::string dottedAddress;
  };

  FakeHosts(std::initializer_list<Entry> entries = {}) {
    const std::lock_guard lock(mutex_);
    entries_ = entries;
    SetNameLookup(LookUp);
  }
  ~FakeHosts() { SetNameLookup(nullptr); }

  FakeHosts(const FakeHosts&) = delete;
  FakeHosts& operator=(const FakeHosts&) = delete;

 private:
  static std::vector<uint32_t> LookUp(const std::string& name) {
    const std::lock_guard lock(mutex_);
    std::vector<uint32_t> addresses;
    for (const Entry& entry : entries_) {
      if (entry.name == name) addresses.push_back(ParseDottedAddress(entry.dottedAddress).value());
    }
    return addresses;
  }

  static inline std::mutex mutex_;
  static inline std::vector<Entry> entries_;
};
