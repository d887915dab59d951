// The values that a built script passes, assigns and returns. Numbers, floats and texts convert by
// themselves; the functions below make the others. Parameters and locals count from 0.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vm/script_memory.h"

struct ScriptValue {
  enum class Kind {
    Number,
    Block,   // `cells` are placed in the script's data, and the value is their address.
    Frame,   // The cell at `number` bytes from the frame.
    Global,  // The variable `name`: its cell or, of an array, its address.
    Result,  // The primary register.
  };

  template <typename T>
  requires std::is_integral_v<T> || std::is_enum_v<T> ScriptValue(T value)
      : number(static_cast<cell>(value)) {}
  ScriptValue(float value) : number(FloatToCell(value)) {}
  ScriptValue(double value) : ScriptValue(static_cast<float>(value)) {}
  // Unpacked, each byte from 0 to 255.
  ScriptValue(std::string_view text);
  ScriptValue(const char* text) : ScriptValue(std::string_view(text)) {}
  ScriptValue(const std::string& text) : ScriptValue(std::string_view(text)) {}

  Kind kind = Kind::Number;
  cell number = 0;
  std::vector<cell> cells;
  std::string name;
  bool holdsAddress = false;  // So `ByRef` leaves it as it is.
  bool byRef = false;
};

using ScriptValues = std::vector<ScriptValue>;

ScriptValue PackedText(std::string_view text);
ScriptValue CellArray(std::vector<cell> cells);
// `size` cells for a native to write: zeroes, after an initial text or array if one is given.
ScriptValue OutBuffer(size_t size, const ScriptValue& initial = "");

// A parameter of the current function. One that is a text or an array is a `TextParam`.
ScriptValue Param(int index);
ScriptValue TextParam(int index);
// One of the cells reserved with `ScriptBuilder::Locals`.
ScriptValue Local(int index);
// A public variable. Unless `ScriptBuilder::Variable` has declared it, it is a cell that holds 0.
ScriptValue Global(std::string_view name);
// What the preceding call returned.
ScriptValue LastResult();

// The address of a variable, or of a fresh cell that holds the value: what a reference parameter
// and every variable argument takes. Texts and arrays are addresses already, and stay as they are.
ScriptValue ByRef(ScriptValue value = 0);
