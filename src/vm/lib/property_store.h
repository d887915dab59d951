// Values that scripts keep outside their own memory, each under an id and found by its name or by
// the value itself. Not locked.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "vm/machine_types.h"

// With a name it means the property of that name, in any case; without, the one of that value.
struct PropertyKey {
  cell id;
  std::string name;
  cell value;
};

struct Property : PropertyKey {
  uint64_t serial;  // Of several properties that match a key, the one created last counts.
};

class PropertyStore {
 public:
  // Null when nothing matches.
  const Property* Find(const PropertyKey& key) const;
  // Gives the matching property, or else a new one, `name` and the key's value. Returns the value
  // that it had, 0 for a new one. When memory runs out the store stays as it was.
  cell Set(const PropertyKey& key, std::string name);
  // Returns the value of the property that was removed, or 0.
  cell Remove(const PropertyKey& key);
  void Clear();

 private:
  // In both orders the newest comes first among equals.
  struct NameOrder {
    bool operator()(const Property& a, const Property& b) const;
  };
  struct ValueOrder {
    bool operator()(const Property* a, const Property* b) const;
  };

  std::set<Property, NameOrder> byName_;
  std::set<const Property*, ValueOrder> byValue_;
  uint64_t nextSerial_ = 0;
};
