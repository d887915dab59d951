/*
 * Numbers native functions in the order they are first seen and turns the numbers back into
 * functions, with one lock over both directions.
 */
#include "vm/native_ids.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct NativeIds {
  std::mutex mutex;
  // An id is an index into this list. Null fills slot 0, so the first real function gets id 1.
  std::vector<ScriptNative> functions{nullptr};
  std::unordered_map<ScriptNative, cell> ids{{nullptr, kUnboundNative}};
};

// Never destroyed, since scripts may still run while static objects are.
NativeIds& Known() {
  static NativeIds& known = *new NativeIds;
  return known;
}

}  // namespace

cell IdOfNative(ScriptNative function) {
  NativeIds& known = Known();
  const std::lock_guard lock(known.mutex);
  const auto [entry, isNew] =
      known.ids.try_emplace(function, static_cast<cell>(known.functions.size()));
  if (isNew) known.functions.push_back(function);
  return entry->second;
}

ScriptNative NativeOfId(cell id) {
  NativeIds& known = Known();
  const std::lock_guard lock(known.mutex);
  return static_cast<ucell>(id) < known.functions.size() ? known.functions[id] : nullptr;
}
