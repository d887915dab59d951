/*
 * Gives scripts one set of operations on named variables, applied to two kinds of store. Each
 * operation is written once against a `VariableStore&`, and `OnStore` turns it into a player
 * native, which takes the store from the `Player`, and a server native, which uses the single
 * global store. The two tables then register the same operations under different script names, so
 * a change to an operation alters both families.
 */
#include "natives/variable_natives.h"

#include <string_view>

#include "natives/binding.h"
#include "natives/world_lookups.h"

namespace {

// Server natives and callers of `ServerVariables()` share this one object, so a value set by
// either is seen by the other.
ServerVarStore g_serverVariables;

// The operations on one store; an empty name names no variable. The natives never lock an entry.
constexpr bool kNoLock = false;

bool SetInt(VariableStore& store, std::string_view name, int32_t value) {
  // The name is tested first, so an empty one returns false without reaching the store.
  return !name.empty() && store.SetInt(name, value, kNoLock);
}

bool SetString(VariableStore& store, std::string_view name, std::string_view text) {
  return !name.empty() && store.SetString(name, text, kNoLock);
}

bool SetFloat(VariableStore& store, std::string_view name, float value) {
  return !name.empty() && store.SetFloat(name, value, kNoLock);
}

int32_t GetInt(VariableStore& store, std::string_view name) {
  return name.empty() ? 0 : store.GetInt(name);
}

// A missing variable, or one of another type, leaves the destination as it was.
int GetString(VariableStore& store, std::string_view name, StringRef destination, cell size) {
  // An empty name takes the same path as a null from the store: the result is 0 and `destination`
  // is not written.
  const char* text = name.empty() ? nullptr : store.GetString(name);
  return text ? destination.Store(text, size) : 0;
}

float GetFloat(VariableStore& store, std::string_view name) {
  return name.empty() ? 0.0f : store.GetFloat(name);
}

bool Destroy(VariableStore& store, std::string_view name) {
  return !name.empty() && store.Destroy(name);
}

int GetType(VariableStore& store, std::string_view name) {
  // An empty name reports the type `None` instead of an error, as a number the script can compare.
  return static_cast<int>(name.empty() ? VariableType::None : store.GetType(name));
}

// A free slot, or one past the store, gives the empty name, so that a listing can skip it.
int GetNameAtIndex(VariableStore& store, cell index, StringRef destination, cell size) {
  const VariableEntry* entry = store.GetEntry(index);
  // Unlike `GetString`, this writes the destination even when there is no entry, so a script that
  // loops over indexes doesn't see the previous name again.
  return destination.Store(entry ? entry->Name() : std::string_view(), size);
}

int GetUpperIndex(VariableStore& store) { return store.UpperIndex(); }

// One operation as a native of the player's store, after the player's id, or of the server's.
template <auto Operation>
struct OnStore;

// Matches a function whose first parameter is the store and deduces the rest. For `GetInt`,
// `Parameters` is just the name, so `OfPlayer` takes a player and a name, and `OfServer` a name
// alone. An operation with another first parameter doesn't match and fails to compile.
template <typename Result, typename... Parameters,
          Result (*Operation)(VariableStore&, Parameters...)>
struct OnStore<Operation> {
  static Result OfPlayer(Player& player, Parameters... parameters) {
    return Operation(player.Variables(), parameters...);
  }
  static Result OfServer(Parameters... parameters) {
    return Operation(g_serverVariables, parameters...);
  }
};

// A new operation needs a row here and another in the player table; nothing keeps the two in step.
constexpr ScriptNativeEntry kServerVariableNatives[] = {
    Native<OnStore<SetInt>::OfServer>("SetSVarInt"),
    Native<OnStore<SetString>::OfServer>("SetSVarString"),
    Native<OnStore<SetFloat>::OfServer>("SetSVarFloat"),
    Native<OnStore<GetInt>::OfServer>("GetSVarInt"),
    Native<OnStore<GetString>::OfServer>("GetSVarString"),
    Native<OnStore<GetFloat>::OfServer>("GetSVarFloat"),
    Native<OnStore<Destroy>::OfServer>("DeleteSVar"),
    Native<OnStore<GetType>::OfServer>("GetSVarType"),
    Native<OnStore<GetNameAtIndex>::OfServer>("GetSVarNameAtIndex"),
    Native<OnStore<GetUpperIndex>::OfServer>("GetSVarsUpperIndex"),
};

constexpr ScriptNativeEntry kPlayerVariableNatives[] = {
    Native<OnStore<SetInt>::OfPlayer>("SetPVarInt"),
    Native<OnStore<SetString>::OfPlayer>("SetPVarString"),
    Native<OnStore<SetFloat>::OfPlayer>("SetPVarFloat"),
    Native<OnStore<GetInt>::OfPlayer>("GetPVarInt"),
    Native<OnStore<GetString>::OfPlayer>("GetPVarString"),
    Native<OnStore<GetFloat>::OfPlayer>("GetPVarFloat"),
    Native<OnStore<Destroy>::OfPlayer>("DeletePVar"),
    Native<OnStore<GetType>::OfPlayer>("GetPVarType"),
    Native<OnStore<GetNameAtIndex>::OfPlayer>("GetPVarNameAtIndex"),
    Native<OnStore<GetUpperIndex>::OfPlayer>("GetPVarsUpperIndex"),
};

}  // namespace

// The span refers to a table with static storage, so it stays valid after the return.
std::span<const ScriptNativeEntry> ServerVariableNatives() { return kServerVariableNatives; }
std::span<const ScriptNativeEntry> PlayerVariableNatives() { return kPlayerVariableNatives; }

ServerVarStore& ServerVariables() { return g_serverVariables; }
