// Makes table entries of the libraries' natives, which are plain functions. Each parameter takes
// the script's next argument as a `cell`, a `float`, a `bool` or a `ScriptString`. A native that
// needs more than its arguments takes a `const LibraryCall&` before them.
#pragma once

#include <type_traits>
#include <utility>

#include "vm/machine.h"
#include "vm/script_memory.h"

struct LibraryCall {
  ScriptMachine* machine;
  NativeArgs args;
  ScriptMemory memory;

  // Ends the script's run with `code`, and gives the 0 that the native then returns.
  cell Raise(int code) const {
    vm_RaiseError(machine, code);
    return 0;
  }
};

inline constexpr int kAnyArgumentCount = -1;

namespace library_native_detail {

template <typename Parameter>
Parameter Decode(ScriptMachine* machine, cell argument) {
  if constexpr (std::is_same_v<Parameter, ScriptString>) {
    return ScriptMemory(machine).String(argument);
  } else if constexpr (std::is_same_v<Parameter, float>) {
    return CellToFloat(argument);
  } else {
    static_assert(std::is_same_v<Parameter, cell> || std::is_same_v<Parameter, bool>);
    return static_cast<Parameter>(argument);
  }
}

template <typename... Parameters, typename Function, int... Index>
cell Apply(Function function, [[maybe_unused]] ScriptMachine* machine,
           [[maybe_unused]] NativeArgs args, std::integer_sequence<int, Index...>) {
  using Result = std::invoke_result_t<Function, Parameters...>;
  const auto call = [&] { return function(Decode<Parameters>(machine, args[Index + 1])...); };
  if constexpr (std::is_void_v<Result>) {
    call();
    return 0;
  } else if constexpr (std::is_floating_point_v<Result>) {
    return FloatToCell(static_cast<float>(call()));
  } else {
    return call();
  }
}

template <typename Result, typename... Parameters>
cell Invoke(Result (*native)(Parameters...), ScriptMachine* machine, NativeArgs args) {
  return Apply<Parameters...>(native, machine, args,
                              std::make_integer_sequence<int, sizeof...(Parameters)>());
}

template <typename Result, typename... Parameters>
cell Invoke(Result (*native)(const LibraryCall&, Parameters...), ScriptMachine* machine,
            NativeArgs args) {
  const LibraryCall call{machine, args, ScriptMemory(machine)};
  return Apply<Parameters...>([&](Parameters... values) { return native(call, values...); },
                              machine, args,
                              std::make_integer_sequence<int, sizeof...(Parameters)>());
}

template <auto Function, int ArgumentCount>
cell Enter(ScriptMachine* machine, cell* params) {
  const NativeArgs args(params);
  if (ArgumentCount != kAnyArgumentCount && args.Count() != ArgumentCount) {
    vm_RaiseError(machine, VM_RESULT_PARAMETER_ERROR);
    return 0;
  }
  return Invoke(Function, machine, args);
}

}  // namespace library_native_detail

// A `void` result becomes 0 and a `double` is rounded to a float. With an `ArgumentCount`, a call
// with any other count raises `VM_RESULT_PARAMETER_ERROR`.
template <auto Function, int ArgumentCount = kAnyArgumentCount>
constexpr ScriptNativeEntry LibraryNative(const char* name) {
  return {name, library_native_detail::Enter<Function, ArgumentCount>};
}
