#include "vm/lib/property_store.h"

#include <strings.h>

#include <limits>
#include <tuple>
#include <utility>

namespace {

int CompareNames(const PropertyKey& a, const PropertyKey& b) {
  return strcasecmp(a.name.c_str(), b.name.c_str());
}

}  // namespace

bool PropertyStore::NameOrder::operator()(const Property& a, const Property& b) const {
  if (a.id != b.id) return a.id < b.id;
  const int order = CompareNames(a, b);
  return order != 0 ? order < 0 : a.serial > b.serial;
}

bool PropertyStore::ValueOrder::operator()(const Property* a, const Property* b) const {
  return std::tie(a->id, a->value, b->serial) < std::tie(b->id, b->value, a->serial);
}

const Property* PropertyStore::Find(const PropertyKey& key) const {
  const Property newest{key, std::numeric_limits<uint64_t>::max()};
  const Property* found = nullptr;
  if (key.name.empty()) {
    const auto next = byValue_.lower_bound(&newest);
    if (next != byValue_.end() && (*next)->value == key.value) found = *next;
  } else {
    const auto next = byName_.lower_bound(newest);
    if (next != byName_.end() && CompareNames(*next, key) == 0) found = &*next;
  }
  return found != nullptr && found->id == key.id ? found : nullptr;
}

cell PropertyStore::Set(const PropertyKey& key, std::string name) {
  const Property* replaced = Find(key);
  const uint64_t serial = replaced != nullptr ? replaced->serial : nextSerial_++;

  // Both nodes are allocated aside, and moving them in cannot fail.
  decltype(byName_) nameNode{{{key.id, std::move(name), key.value}, serial}};
  decltype(byValue_) valueNode{&*nameNode.begin()};
  const cell previous = Remove(key);
  byName_.merge(nameNode);
  byValue_.merge(valueNode);
  return previous;
}

cell PropertyStore::Remove(const PropertyKey& key) {
  const Property* property = Find(key);
  if (property == nullptr) return 0;
  const cell value = property->value;
  byValue_.erase(property);
  byName_.erase(byName_.find(*property));
  return value;
}

void PropertyStore::Clear() {
  byValue_.clear();
  byName_.clear();
}
