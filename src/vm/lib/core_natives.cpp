#include <algorithm>
#include <new>
#include <optional>

#include "vm/lib/characters.h"
#include "vm/lib/libraries.h"
#include "vm/lib/library_native.h"
#include "vm/lib/operating_system.h"
#include "vm/lib/property_store.h"

namespace {

// A frame starts with the caller's frame and the return position.
constexpr int64_t kArgumentBytesOffset = 2 * kCellSize;
constexpr int64_t kFirstArgumentOffset = 3 * kCellSize;

constexpr size_t kLongestPublicName = 63;

constexpr uint32_t kUnseeded = 0xCAA938DB;
constexpr uint64_t kRandomMultiplier = 1103515245;
constexpr uint64_t kRandomIncrement = 12345;

uint32_t g_randomSeed = kUnseeded;
PropertyStore g_properties;

cell n_numargs(const LibraryCall& call) {
  return call.memory.Read(call.machine->frame + kArgumentBytesOffset).value_or(0) / kCellSize;
}

// Element `index` of the array whose address the calling function got as argument `arg`.
std::optional<int64_t> ElementAddress(const LibraryCall& call, cell arg, cell index) {
  const auto array =
      call.memory.Read(call.machine->frame + kFirstArgumentOffset + int64_t{arg} * kCellSize);
  if (!array) return std::nullopt;
  return *array + int64_t{index} * kCellSize;
}

cell n_getarg(const LibraryCall& call, cell arg, cell index) {
  const auto address = ElementAddress(call, arg, index);
  return address ? call.memory.Read(*address).value_or(0) : 0;
}

bool n_setarg(const LibraryCall& call, cell arg, cell index, cell value) {
  const auto address = ElementAddress(call, arg, index);
  return address && call.memory.Write(*address, value);
}

cell n_heapspace(const LibraryCall& call) {
  // A script can set its heap register to anything.
  return static_cast<cell>(int64_t{call.machine->stack_ptr} - call.machine->heap_top);
}

cell n_funcidx(const LibraryCall& call, ScriptString name) {
  if (name.Length() > kLongestPublicName) return call.Raise(VM_RESULT_NATIVE_FAILED);
  int index = 0;
  return vm_LookupPublic(call.machine, name.Text().c_str(), &index) == VM_RESULT_NONE ? index : -1;
}

cell n_swapchars(cell value) { return static_cast<cell>(__builtin_bswap32(value)); }

cell n_min(cell a, cell b) { return std::min(a, b); }
cell n_max(cell a, cell b) { return std::max(a, b); }

cell n_clamp(const LibraryCall& call, cell value, cell low, cell high) {
  if (high < low) return call.Raise(VM_RESULT_NATIVE_FAILED);
  return std::clamp(value, low, high);
}

cell n_random(cell max) {
  if (g_randomSeed == kUnseeded) g_randomSeed = static_cast<uint32_t>(GetOperatingSystem().Now());
  const uint64_t product = g_randomSeed * kRandomMultiplier + kRandomIncrement;
  g_randomSeed = static_cast<uint32_t>(product);
  const ucell drawn = (product >> 16) & 0x7FFFFFFF;
  return static_cast<cell>(max != 0 ? drawn % static_cast<ucell>(max) : drawn);
}

cell n_getproperty(const LibraryCall& call, cell id, ScriptString name, cell value, cell string) {
  const PropertyKey key{id, name.Text(), value};
  const Property* property = g_properties.Find(key);
  if (property == nullptr) return 0;
  if (key.name.empty() && !call.memory.WriteString(string, property->name, ScriptMemory::kNoLimit,
                                                   StringForm::Packed)) {
    return call.Raise(VM_RESULT_INVALID_MEMORY_ACCESS);
  }
  return property->value;
}

cell n_setproperty(const LibraryCall& call, cell id, ScriptString name, cell value, cell string) {
  // The store grows as far as a script likes, so running out of memory is that script's failure.
  try {
    const PropertyKey key{id, name.Text(), value};
    return g_properties.Set(key, key.name.empty() ? call.memory.Text(string) : key.name);
  } catch (const std::bad_alloc&) {
    return call.Raise(VM_RESULT_OUT_OF_MEMORY);
  }
}

cell n_deleteproperty(cell id, ScriptString name, cell value) {
  return g_properties.Remove({id, name.Text(), value});
}

bool n_existproperty(cell id, ScriptString name, cell value) {
  return g_properties.Find({id, name.Text(), value}) != nullptr;
}

constexpr ScriptNativeEntry kNatives[] = {
    LibraryNative<n_numargs>("numargs"),
    LibraryNative<n_getarg>("getarg"),
    LibraryNative<n_setarg>("setarg"),
    LibraryNative<n_heapspace>("heapspace"),
    LibraryNative<n_funcidx>("funcidx"),
    LibraryNative<n_swapchars, 1>("swapchars"),
    LibraryNative<LowerCaseOf>("tolower"),
    LibraryNative<UpperCaseOf>("toupper"),
    LibraryNative<n_min>("min"),
    LibraryNative<n_max>("max"),
    LibraryNative<n_clamp>("clamp"),
    LibraryNative<n_random>("random"),
    LibraryNative<n_getproperty>("getproperty"),
    LibraryNative<n_setproperty>("setproperty"),
    LibraryNative<n_deleteproperty>("deleteproperty"),
    LibraryNative<n_existproperty>("existproperty"),
    {},
};

}  // namespace

int vm_CoreAttach(ScriptMachine* machine) { return vm_Register(machine, kNatives, -1); }

int vm_CoreDetach(ScriptMachine*) {
  // Scripts count on a clean store after a reload.
  g_properties.Clear();
  return VM_RESULT_NONE;
}
