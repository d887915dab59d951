// Makes the game's native table from plain functions. The types of a native's parameters say how
// each argument is read and checked, so that no native repeats, or forgets, a check:
//
//   bool SetPlayerPos(Player& player, Vector3 position);
//   int GetPlayerTeam(const Player& player);
//   constexpr ScriptNativeEntry kPlayerPositionNatives[] = {
//       Native<SetPlayerPos>("SetPlayerPos"),
//       Native<GetPlayerTeam, OnFailure<-1>>("GetPlayerTeam"),
//   };
//
// Each parameter takes the script's next argument. A script built against an older declaration may
// pass fewer than the native declares: nothing is read past the count that it passed, and a missing
// value reads as 0 (or its `WithDefault`), a missing string as empty, and a missing reference is
// never written. A failed check returns the failure value without calling the native, so a check
// whose failure must not decide the result (a native that gives 1 also for an id that names
// nothing) is not a parameter check: the native takes the nullable form (`Entity*`, the plain
// cell, or a family's type that gives null) and decides itself. Game natives never raise a script
// error. Natives run on the main thread, inside a script's run.
//
// The parameter types: integers (the cell, or its low bits for a narrower type), `float` (the
// cell's bits), `bool` (any value but 0 is true), `Vector3` (three floats), `WithDefault`,
// `InRange`, `std::string_view` or `const std::string&` (a string of either form, read for the
// call and cut at the end of the script's data), `Ref<cell>` and `Ref<float>` (a cell to write),
// `StringRef` (an array that receives a text), and `Entity&`, `Entity*` or `Checked<Entity, Check>`
// for every kind that has an `EntityKind`. A native that needs its machine, or counts its own
// arguments, takes a `const NativeCall&` before them. A family's own parameter type reads itself
// (see `ReadsItself`).
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "protocol/geometry_types.h"
#include "vm/machine.h"
#include "vm/script_memory.h"

// What a native that reads its arguments itself (a variable count of them, say) takes first.
struct NativeCall {
  // The string argument `number`, read for the call; empty when the script did not pass it.
  std::string Text(int number) const {
    return number > args.Count() ? std::string() : memory.Text(args[number]);
  }

  ScriptMachine* machine;
  const cell* params;
  NativeArgs args;
  ScriptMemory memory;
};

// The result of a native whose checks fail; 0 unless the entry names another.
template <cell Value>
struct OnFailure {
  static constexpr cell kValue = Value;
};

// A value that reads as `Default` when the script did not pass it, of the default's type:
// `WithDefault<-1>` is an integer.
template <auto Default>
struct WithDefault {
  using Type = decltype(Default);
  static constexpr Type kDefault = Default;
  Type value;
  operator Type() const { return value; }
};

// The same for a float, whose default is a named constant: not every compiler takes a float as a
// template argument itself.
template <const float& Default>
struct WithFloatDefault {
  using Type = float;
  static constexpr Type kDefault = Default;
  Type value;
  operator Type() const { return value; }
};

// A value that must lie in [Low, High]; any other fails the call.
template <cell Low, cell High>
struct InRange {
  cell value;
  operator cell() const { return value; }
};

// One cell of the script's that the native writes: an integer or a float's bit pattern. A refused
// or missing address is never written, and the native goes on as usual.
template <typename T>
requires std::same_as<T, cell> || std::same_as<T, float>
class Ref {
 public:
  Ref(const ScriptMemory& memory, std::optional<cell> address)
      : memory_(&memory), address_(address) {}

  // True when the cell was written.
  bool Set(T value) const {
    if (!address_) return false;
    if constexpr (std::same_as<T, float>) {
      return memory_->Write(*address_, FloatToCell(value));
    } else {
      return memory_->Write(*address_, value);
    }
  }
  const Ref& operator=(T value) const {
    Set(value);
    return *this;
  }

 private:
  const ScriptMemory* memory_;
  std::optional<cell> address_;
};

// Hands a vector to three float references.
inline void StoreVector(Vector3 value, Ref<float> x, Ref<float> y, Ref<float> z) {
  x = value.x;
  y = value.y;
  z = value.z;
}

// A script array that receives a text, one character a cell, at most `size` - 1 characters and a 0
// cell. Nothing is written when `size` is below 1, the address is missing, or any cell to be
// written lies outside the script's data.
class StringRef {
 public:
  StringRef(ScriptMachine* machine, const ScriptMemory& memory, std::optional<cell> address)
      : machine_(machine), memory_(&memory), address_(address) {}

  // As `vm_StoreString` writes it, characters sign-extended; the number of characters written.
  int Store(std::string_view text, cell size) const {
    return address_ ? vm_StoreString(machine_, *address_, text, size) : 0;
  }
  // Each character as 0 to 255; true when the text was written.
  bool Set(std::string_view text, cell size) const {
    return address_ && memory_->WriteString(*address_, text, size);
  }

 private:
  ScriptMachine* machine_;
  const ScriptMemory* memory_;
  std::optional<cell> address_;
};

// How a cell names an entity of one kind: the pools of the world each give the binding a lookup and
// state how many low bits of the cell make the id. A native that takes `Entity&` runs only for an
// id that the kind's usual check finds; one that takes `Entity*` gets null for an id that it does
// not find. A kind with more than one check (a player who is connected, or whose record merely
// exists) has a lookup for each, and `Checked<Entity, Check>` names the one that a native needs.
//
//   template <> struct EntityKind<Vehicle> { static constexpr ucell kIdMask = 0xFFFF; };
template <typename Entity>
struct EntityKind;

// The check that `Entity&` and `Entity*` ask for.
struct UsualCheck {};

template <typename Entity, typename Check = UsualCheck>
class EntityLookup {
 public:
  // Null when `id` names no entity that passes the check.
  virtual Entity* Find(ucell id) const = 0;

 protected:
  ~EntityLookup() = default;
};

namespace binding_detail {
template <typename Entity, typename Check>
inline const EntityLookup<Entity, Check>* g_lookup = nullptr;
}  // namespace binding_detail

// The pool that answers for `Entity` and `Check`; with none, no id passes.
template <typename Entity, typename Check = UsualCheck>
void SetEntityLookup(const EntityLookup<Entity, Check>* lookup) {
  binding_detail::g_lookup<Entity, Check> = lookup;
}

template <typename Entity, typename Check = UsualCheck>
Entity* FindEntity(cell argument) {
  const EntityLookup<Entity, Check>* lookup = binding_detail::g_lookup<Entity, Check>;
  return lookup ? lookup->Find(static_cast<ucell>(argument) & EntityKind<Entity>::kIdMask)
                : nullptr;
}

// An entity that passed one particular check; the call fails for an id that does not.
template <typename Entity, typename Check>
class Checked {
 public:
  explicit Checked(Entity* entity) : entity_(entity) {}

  Entity& operator*() const { return *entity_; }
  Entity* operator->() const { return entity_; }
  operator Entity&() const { return *entity_; }

 private:
  Entity* entity_;
};

// A parameter type that a native family defines: it reads its arguments from `number` on, and
// gives nothing when its check fails. It takes `kCells` arguments when it names that many, else
// one. Such a type holds pointers, not references, so that the binding can hold it.
//
//   struct HeldObject {
//     static constexpr int kCells = 2;
//     static std::optional<HeldObject> Read(const NativeCall& call, int number);
//   };
template <typename T>
concept ReadsItself = requires(const NativeCall& call) {
  { T::Read(call, 1) } -> std::same_as<std::optional<T>>;
};

namespace binding_detail {

template <typename T>
struct IsWithDefault : std::false_type {};
template <auto Default>
struct IsWithDefault<WithDefault<Default>> : std::true_type {};
template <const float& Default>
struct IsWithDefault<WithFloatDefault<Default>> : std::true_type {};

template <typename T>
struct IsInRange : std::false_type {};
template <cell Low, cell High>
struct IsInRange<InRange<Low, High>> : std::true_type {};

template <typename T>
concept Entity = requires {
  EntityKind<std::remove_cv_t<T>>::kIdMask;
};

template <typename T>
concept Number = std::is_arithmetic_v<T>;

template <Number T>
T FromCell(cell value) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(CellToFloat(value));
  } else if constexpr (std::same_as<T, bool>) {
    return value != 0;
  } else {
    return static_cast<T>(value);
  }
}

// How one parameter type is read: `Read` gives what the call holds for it, or nothing when its
// check fails, and `Pass` hands that to the native.
template <typename Parameter>
struct Reader;

template <Number T>
struct Reader<T> {
  static std::optional<T> Read(const NativeCall& call, int number) {
    return FromCell<T>(call.args[number]);
  }
  static T Pass(T value) { return value; }
};

// Three floats: x, y and z.
template <>
struct Reader<Vector3> {
  static constexpr int kCells = 3;
  static std::optional<Vector3> Read(const NativeCall& call, int number) {
    return Vector3{call.args.Float(number), call.args.Float(number + 1),
                   call.args.Float(number + 2)};
  }
  static Vector3 Pass(Vector3 value) { return value; }
};

template <typename T>
requires IsWithDefault<T>::value struct Reader<T> {
  static std::optional<T> Read(const NativeCall& call, int number) {
    if (number > call.args.Count()) return T{T::kDefault};
    return T{FromCell<typename T::Type>(call.args[number])};
  }
  static T Pass(T value) { return value; }
};

template <cell Low, cell High>
struct Reader<InRange<Low, High>> {
  static std::optional<InRange<Low, High>> Read(const NativeCall& call, int number) {
    const cell value = call.args[number];
    if (value < Low || value > High) return std::nullopt;
    return InRange<Low, High>{value};
  }
  static InRange<Low, High> Pass(InRange<Low, High> value) { return value; }
};

template <>
struct Reader<std::string_view> {
  static std::optional<std::string> Read(const NativeCall& call, int number) {
    return call.Text(number);
  }
  static std::string_view Pass(const std::string& text) { return text; }
};

template <>
struct Reader<const std::string&> : Reader<std::string_view> {
  static const std::string& Pass(const std::string& text) { return text; }
};

template <typename T>
struct Reader<Ref<T>> {
  static std::optional<Ref<T>> Read(const NativeCall& call, int number) {
    return Ref<T>(call.memory, AddressOf(call, number));
  }
  static Ref<T> Pass(const Ref<T>& reference) { return reference; }

  static std::optional<cell> AddressOf(const NativeCall& call, int number) {
    if (number > call.args.Count()) return std::nullopt;
    return call.args[number];
  }
};

template <>
struct Reader<StringRef> {
  static std::optional<StringRef> Read(const NativeCall& call, int number) {
    return StringRef(call.machine, call.memory, Reader<Ref<cell>>::AddressOf(call, number));
  }
  static StringRef Pass(const StringRef& reference) { return reference; }
};

template <typename T>
requires Entity<T>
struct Reader<T&> {
  static std::optional<T*> Read(const NativeCall& call, int number) {
    T* entity = FindEntity<std::remove_cv_t<T>>(call.args[number]);
    if (!entity) return std::nullopt;
    return entity;
  }
  static T& Pass(T* entity) { return *entity; }
};

template <typename T, typename Check>
struct Reader<Checked<T, Check>> {
  static std::optional<Checked<T, Check>> Read(const NativeCall& call, int number) {
    T* entity = FindEntity<std::remove_cv_t<T>, Check>(call.args[number]);
    if (!entity) return std::nullopt;
    return Checked<T, Check>(entity);
  }
  static Checked<T, Check> Pass(Checked<T, Check> entity) { return entity; }
};

template <typename T>
requires Entity<T>
struct Reader<T*> {
  static std::optional<T*> Read(const NativeCall& call, int number) {
    return FindEntity<std::remove_cv_t<T>>(call.args[number]);
  }
  static T* Pass(T* entity) { return entity; }
};

template <typename T>
requires ReadsItself<T>
struct Reader<T> {
  static std::optional<T> Read(const NativeCall& call, int number) { return T::Read(call, number); }
  static T Pass(T value) { return value; }
};

// How many arguments a parameter takes: one, unless its reader or its own type says otherwise.
template <typename Parameter>
constexpr int CellsOf() {
  if constexpr (requires { Reader<Parameter>::kCells; }) {
    return Reader<Parameter>::kCells;
  } else if constexpr (requires { Parameter::kCells; }) {
    return Parameter::kCells;
  } else {
    return 1;
  }
}

// The number of each parameter's first argument.
template <typename... Parameters>
constexpr std::array<int, sizeof...(Parameters)> ArgumentNumbers() {
  std::array<int, sizeof...(Parameters)> numbers{};
  [[maybe_unused]] int next = 1;
  [[maybe_unused]] size_t index = 0;
  ((numbers[index++] = next, next += CellsOf<Parameters>()), ...);
  return numbers;
}

template <typename Parameter>
using Held =
    typename decltype(Reader<Parameter>::Read(std::declval<const NativeCall&>(), 0))::value_type;

template <typename Result>
cell ToCell(Result result) {
  if constexpr (std::is_floating_point_v<Result>) {
    return FloatToCell(static_cast<float>(result));
  } else {
    return static_cast<cell>(result);
  }
}

// Reads the parameters in order, stopping at the first that fails, then calls the native.
template <typename Failure, typename... Parameters, typename Function, size_t... Index>
cell Apply(const Function& function, const NativeCall& call, std::index_sequence<Index...>) {
  [[maybe_unused]] static constexpr auto kNumbers = ArgumentNumbers<Parameters...>();
  std::tuple<std::optional<Held<Parameters>>...> held;
  const bool passed =
      ((std::get<Index>(held) = Reader<Parameters>::Read(call, kNumbers[Index])).has_value() &&
       ...);
  if (!passed) return Failure::kValue;
  using Result = std::invoke_result_t<Function, Parameters...>;
  const auto invoke = [&] { return function(Reader<Parameters>::Pass(*std::get<Index>(held))...); };
  if constexpr (std::is_void_v<Result>) {
    invoke();
    return 0;
  } else {
    return ToCell(invoke());
  }
}

template <typename Failure, typename Result, typename... Parameters>
cell Invoke(Result (*native)(Parameters...), const NativeCall& call) {
  return Apply<Failure, Parameters...>(native, call, std::index_sequence_for<Parameters...>());
}

template <typename Failure, typename Result, typename... Parameters>
cell Invoke(Result (*native)(const NativeCall&, Parameters...), const NativeCall& call) {
  const auto bound = [&](auto&&... values) {
    return native(call, std::forward<decltype(values)>(values)...);
  };
  return Apply<Failure, Parameters...>(bound, call, std::index_sequence_for<Parameters...>());
}

template <auto Function, typename Failure>
cell Enter(ScriptMachine* machine, cell* params) {
  const NativeCall call{machine, params, NativeArgs(params), ScriptMemory(machine)};
  return Invoke<Failure>(Function, call);
}

}  // namespace binding_detail

template <auto Function, typename Failure = OnFailure<0>>
constexpr ScriptNativeEntry Native(const char* name) {
  return {name, binding_detail::Enter<Function, Failure>};
}
