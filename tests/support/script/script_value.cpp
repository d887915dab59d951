#include "support/script/script_value.h"

namespace {

// Above the caller's frame, the return position and the byte count of the arguments.
constexpr cell kFirstParamOffset = 3 * kCellSize;

ScriptValue OfKind(ScriptValue::Kind kind, cell number = 0) {
  ScriptValue value(number);
  value.kind = kind;
  return value;
}

}  // namespace

ScriptValue::ScriptValue(std::string_view text) : kind(Kind::Block), holdsAddress(true) {
  for (const char character : text) cells.push_back(static_cast<uint8_t>(character));
  cells.push_back(0);
}

ScriptValue PackedText(std::string_view text) {
  std::vector<cell> cells(StringCellCount(text.size(), StringForm::Packed));
  for (size_t index = 0; index < text.size(); ++index) {
    cells[index / sizeof(cell)] |= static_cast<uint8_t>(text[index])
                                   << ScriptString::PackedShift(index);
  }
  return CellArray(std::move(cells));
}

ScriptValue CellArray(std::vector<cell> cells) {
  ScriptValue value = OfKind(ScriptValue::Kind::Block);
  value.cells = std::move(cells);
  value.holdsAddress = true;
  return value;
}

ScriptValue OutBuffer(size_t size, const ScriptValue& initial) {
  std::vector<cell> cells = initial.cells;
  cells.resize(size);
  return CellArray(std::move(cells));
}

ScriptValue Param(int index) {
  return OfKind(ScriptValue::Kind::Frame, kFirstParamOffset + index * kCellSize);
}

ScriptValue TextParam(int index) {
  ScriptValue value = Param(index);
  value.holdsAddress = true;
  return value;
}

ScriptValue Local(int index) { return OfKind(ScriptValue::Kind::Frame, -(index + 1) * kCellSize); }

ScriptValue Global(std::string_view name) {
  ScriptValue value = OfKind(ScriptValue::Kind::Global);
  value.name = name;
  return value;
}

ScriptValue LastResult() { return OfKind(ScriptValue::Kind::Result); }

ScriptValue ByRef(ScriptValue value) {
  if (value.kind == ScriptValue::Kind::Number) return CellArray({value.number});
  if (!value.holdsAddress) value.byRef = value.holdsAddress = true;
  return value;
}
