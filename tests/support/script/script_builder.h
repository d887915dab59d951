// Writes scripts without a compiler, for tests, benchmarks and the sample gamemode:
//
//   ScriptBuilder script;
//   script.Variable("name", OutBuffer(25));
//   script.Public("OnPlayerConnect")
//       .Call("GetPlayerName", Param(0), Global("name"), 25)
//       .Printf("%s has joined as %d", Global("name"), Param(0))
//       .Return(1);
//   script.Public("OnPlayerText").PrintParams("ds").Return(1);
//   folder.Write("gamemodes/test.amx", script.FileContents());
//
// The values stand in "support/script/script_value.h". A mistake, such as a label that is never
// placed, ends the process with a message.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/script/image_writer.h"
#include "support/script/script_value.h"
#include "vm/opcodes.h"

class ScriptBuilder {
 public:
  using Body = std::function<void()>;

  struct Case {
    cell value;
    std::string_view label;
  };

  ScriptBuilder();

  // Declarations.

  // A public variable: one cell for a number, an array for a text, `CellArray` or `OutBuffer`.
  ScriptBuilder& Variable(std::string_view name, const ScriptValue& initial = 0);
  ScriptBuilder& Tag(std::string_view name, cell id);
  // The data address of a variable.
  cell AddressOf(std::string_view name);
  // Adds the native to the table if it is not there yet.
  cell NativeIndex(std::string_view name);

  // Functions. Each lasts until the next one starts, and returns 0 if it gets that far. Its name
  // is also a label.

  ScriptBuilder& Public(std::string_view name);
  ScriptBuilder& Main();
  ScriptBuilder& Function(std::string_view name);
  // A public that has no frame and no return but those that are emitted for it.
  ScriptBuilder& BarePublic(std::string_view name);
  // Reserves `count` more cells, which start as 0, in the function's frame.
  ScriptBuilder& Locals(int count);

  // Statements.

  // Calls a native. What it returns is `LastResult()`.
  template <typename... Arguments>
  ScriptBuilder& Call(std::string_view native, const Arguments&... arguments) {
    return CallWith(native, {ScriptValue(arguments)...});
  }
  ScriptBuilder& CallWith(std::string_view native, const ScriptValues& arguments);
  ScriptBuilder& CallFunction(std::string_view name, const ScriptValues& arguments = {});

  // Calls the native "printf", with every argument by reference as it expects.
  template <typename... Arguments>
  ScriptBuilder& Printf(std::string_view format, const Arguments&... arguments) {
    return CallWith("printf", {format, ByRef(arguments)...});
  }
  // Prints `prefix`, the function's name and its parameters, each after a blank. `letters` has the
  // conversion of each: "ds" gives "OnPlayerText 3 hello".
  ScriptBuilder& PrintParams(std::string_view letters = "", std::string_view prefix = "");

  // `variable` is a `Global`, a `Local` or a `Param`.
  ScriptBuilder& Set(const ScriptValue& variable, const ScriptValue& value);
  ScriptBuilder& Increment(const ScriptValue& variable);
  // `array` is a `Global` array, a `TextParam` or the like.
  ScriptBuilder& SetElement(const ScriptValue& array, int index, const ScriptValue& value);
  // The element of a `Global` array at an index known only when the script runs, read into
  // `LastResult()` or written. An index outside the array ends the run, as the bounds check that a
  // compiler puts before each such access does.
  ScriptBuilder& LoadElement(const ScriptValue& array, const ScriptValue& index);
  ScriptBuilder& StoreElement(const ScriptValue& array, const ScriptValue& index,
                              const ScriptValue& value);

  ScriptBuilder& If(const ScriptValue& condition, const Body& body);
  ScriptBuilder& IfEqual(const ScriptValue& left, const ScriptValue& right, const Body& body);
  // Runs `body` with the variable `counter` going from `first` up to, and without, `end`.
  ScriptBuilder& For(const ScriptValue& counter, const ScriptValue& first, const ScriptValue& end,
                     const Body& body);
  // Suspends the run, with `value` as its result.
  ScriptBuilder& Sleep(const ScriptValue& value);
  ScriptBuilder& Return(const ScriptValue& value = LastResult());

  // Instructions.

  ScriptBuilder& Emit(Opcode opcode);
  ScriptBuilder& Emit(Opcode opcode, cell operand);
  ScriptBuilder& Emit(Opcode opcode, std::string_view label);
  // Any cells at all, sound or not.
  ScriptBuilder& EmitCells(const std::vector<cell>& cells);
  ScriptBuilder& Label(std::string_view name);
  // Jumps on the primary register.
  ScriptBuilder& Switch(std::initializer_list<Case> cases, std::string_view defaultLabel);
  ScriptBuilder& LoadPri(const ScriptValue& value);
  ScriptBuilder& LoadAlt(const ScriptValue& value);
  // Leaves both registers as they are.
  ScriptBuilder& Push(const ScriptValue& value);
  // The code offset of the next instruction.
  cell Position() const;

  // The image.

  std::vector<uint8_t> Build(const ImageOptions& options = {}) const;
  // The same bytes as a string.
  std::string FileContents(const ImageOptions& options = {}) const;

 private:
  // The instructions that do one thing to each kind of value.
  struct Forms {
    Opcode constant;
    Opcode global;
    Opcode local;
    Opcode localAddress;
  };

  struct VariableInfo {
    cell address;
    bool isArray;
    cell cells;
  };

  struct LabelUse {
    size_t codeIndex;
    std::string label;
  };

  ScriptBuilder& EmitFor(const ScriptValue& value, const Forms& forms);
  ScriptBuilder& EmitForVariable(const ScriptValue& variable, Opcode global, Opcode local);
  void EmitLabelUse(std::string_view label);
  void PushArguments(const ScriptValues& arguments);
  ScriptBuilder& SkipWhen(Opcode jump, const Body& body);
  void EndFunction();
  cell AddData(const std::vector<cell>& cells);
  const VariableInfo& FindVariable(std::string_view name);
  // Loads the index into the primary register, checks it against the array's length and the
  // array's address into the alternate one.
  ScriptBuilder& IndexArray(const ScriptValue& array, const ScriptValue& index);
  std::string NewLabel();

  ImageContents contents_;
  std::map<std::string, VariableInfo, std::less<>> variables_;
  std::map<std::string, cell, std::less<>> labels_;
  std::vector<LabelUse> labelUses_;
  int madeLabels_ = 0;
  std::string function_;
  cell localBytes_ = 0;
  // Whether a run can reach `Position()` inside a function with a frame.
  bool needsReturn_ = false;
};

// Ends the process: for mistakes in the code that builds or loads a script.
[[noreturn]] void FailScriptSetup(std::string_view problem, std::string_view name);
