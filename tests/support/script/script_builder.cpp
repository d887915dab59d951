#include "support/script/script_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using enum Opcode;
using Kind = ScriptValue::Kind;

namespace {

bool IsResult(const ScriptValue& value) { return value.kind == Kind::Result && !value.byRef; }

cell BytesOf(size_t cellCount) { return static_cast<cell>(cellCount * sizeof(cell)); }

}  // namespace

void FailScriptSetup(std::string_view problem, std::string_view name) {
  std::fprintf(stderr, "%s: %s\n", std::string(problem).c_str(), std::string(name).c_str());
  std::abort();
}

// Every run returns to code offset 0.
ScriptBuilder::ScriptBuilder() { Emit(end_run, VM_RESULT_NONE); }

ScriptBuilder& ScriptBuilder::Variable(std::string_view name, const ScriptValue& initial) {
  const bool isArray = initial.kind == Kind::Block;
  if (!isArray && initial.kind != Kind::Number) FailScriptSetup("Not a constant value", name);
  const cell address = AddData(isArray ? initial.cells : std::vector{initial.number});
  const auto cells = static_cast<cell>(isArray ? initial.cells.size() : 1);
  if (!variables_.emplace(name, VariableInfo{address, isArray, cells}).second) {
    FailScriptSetup("Variable declared twice, or after its first use", name);
  }
  contents_.variables.push_back({std::string(name), address});
  return *this;
}

ScriptBuilder& ScriptBuilder::Tag(std::string_view name, cell id) {
  contents_.tags.push_back({std::string(name), id});
  return *this;
}

cell ScriptBuilder::AddressOf(std::string_view name) { return FindVariable(name).address; }

cell ScriptBuilder::NativeIndex(std::string_view name) {
  std::vector<ImageEntry>& natives = contents_.natives;
  size_t index = 0;
  while (index < natives.size() && natives[index].name != name) ++index;
  if (index == natives.size()) natives.push_back({std::string(name), 0});
  return static_cast<cell>(index);
}

ScriptBuilder& ScriptBuilder::Public(std::string_view name) {
  EndFunction();
  contents_.publics.push_back({std::string(name), Position()});
  return Function(name);
}

ScriptBuilder& ScriptBuilder::Main() {
  EndFunction();
  contents_.mainEntry = Position();
  return Function("main");
}

ScriptBuilder& ScriptBuilder::Function(std::string_view name) {
  EndFunction();
  function_ = name;
  return Label(name).Emit(enter_frame);
}

ScriptBuilder& ScriptBuilder::BarePublic(std::string_view name) {
  EndFunction();
  contents_.publics.push_back({std::string(name), Position()});
  return Label(name);
}

ScriptBuilder& ScriptBuilder::Locals(int count) {
  localBytes_ += BytesOf(count);
  for (int index = 0; index < count; ++index) Push(0);
  return *this;
}

ScriptBuilder& ScriptBuilder::CallWith(std::string_view native, const ScriptValues& arguments) {
  PushArguments(arguments);
  return Emit(native_call, NativeIndex(native)).Emit(stack_adjust, BytesOf(arguments.size() + 1));
}

ScriptBuilder& ScriptBuilder::CallFunction(std::string_view name, const ScriptValues& arguments) {
  PushArguments(arguments);
  return Emit(call_function, name);
}

ScriptBuilder& ScriptBuilder::PrintParams(std::string_view letters, std::string_view prefix) {
  std::string format = std::string(prefix) + function_;
  ScriptValues arguments;
  for (int index = 0; const char letter : letters) {
    format += {' ', '%', letter};
    arguments.push_back(letter == 's' ? TextParam(index) : ByRef(Param(index)));
    ++index;
  }
  arguments.insert(arguments.begin(), format);
  return CallWith("printf", arguments);
}

ScriptBuilder& ScriptBuilder::Set(const ScriptValue& variable, const ScriptValue& value) {
  return LoadPri(value).EmitForVariable(variable, pri_store_global, pri_store_local);
}

ScriptBuilder& ScriptBuilder::Increment(const ScriptValue& variable) {
  return EmitForVariable(variable, global_increment, local_increment);
}

ScriptBuilder& ScriptBuilder::SetElement(const ScriptValue& array, int index,
                                         const ScriptValue& value) {
  Push(value).LoadPri(array).Emit(add_const, index * kCellSize).Emit(alt_from_pri);
  return Emit(pop_pri).Emit(pri_store_indirect);
}

ScriptBuilder& ScriptBuilder::LoadElement(const ScriptValue& array, const ScriptValue& index) {
  return IndexArray(array, index).Emit(pri_load_element);
}

ScriptBuilder& ScriptBuilder::StoreElement(const ScriptValue& array, const ScriptValue& index,
                                           const ScriptValue& value) {
  Push(value).IndexArray(array, index).Emit(pri_element_address).Emit(alt_from_pri);
  return Emit(pop_pri).Emit(pri_store_indirect);
}

ScriptBuilder& ScriptBuilder::IndexArray(const ScriptValue& array, const ScriptValue& index) {
  if (array.kind != Kind::Global || !FindVariable(array.name).isArray) {
    FailScriptSetup("Not a global array", array.name);
  }
  const cell last = FindVariable(array.name).cells - 1;
  return LoadPri(index).Emit(bounds_check, last).LoadAlt(array);
}

ScriptBuilder& ScriptBuilder::If(const ScriptValue& condition, const Body& body) {
  return LoadPri(condition).SkipWhen(jump_if_zero, body);
}

ScriptBuilder& ScriptBuilder::IfEqual(const ScriptValue& left, const ScriptValue& right,
                                      const Body& body) {
  return LoadAlt(right).LoadPri(left).SkipWhen(jump_if_not_equal, body);
}

ScriptBuilder& ScriptBuilder::For(const ScriptValue& counter, const ScriptValue& first,
                                  const ScriptValue& end, const Body& body) {
  const std::string test = NewLabel();
  Set(counter, first).Label(test).LoadPri(counter).LoadAlt(end);
  return SkipWhen(jump_if_greater_or_equal, [&] {
    body();
    Increment(counter).Emit(jump_always, test);
  });
}

ScriptBuilder& ScriptBuilder::Sleep(const ScriptValue& value) {
  return LoadPri(value).Emit(end_run, VM_RESULT_SLEEP_MODE);
}

ScriptBuilder& ScriptBuilder::Return(const ScriptValue& value) {
  LoadPri(value);
  if (localBytes_ != 0) Emit(stack_adjust, localBytes_);
  Emit(return_drop_args);
  needsReturn_ = false;
  return *this;
}

ScriptBuilder& ScriptBuilder::Emit(Opcode opcode) {
  if (OperandsOf(opcode) != Operands::None) {
    FailScriptSetup("Opcode lacks its operand", std::to_string(ToCell(opcode)));
  }
  return EmitCells({ToCell(opcode)});
}

ScriptBuilder& ScriptBuilder::Emit(Opcode opcode, cell operand) {
  if (OperandsOf(opcode) == Operands::None) {
    FailScriptSetup("Opcode takes no operand", std::to_string(ToCell(opcode)));
  }
  return EmitCells({ToCell(opcode), operand});
}

ScriptBuilder& ScriptBuilder::Emit(Opcode opcode, std::string_view label) {
  EmitCells({ToCell(opcode)});
  EmitLabelUse(label);
  return *this;
}

ScriptBuilder& ScriptBuilder::EmitCells(const std::vector<cell>& cells) {
  for (const cell value : cells) contents_.code.push_back(value);
  needsReturn_ = !function_.empty();
  return *this;
}

ScriptBuilder& ScriptBuilder::Label(std::string_view name) {
  if (!labels_.emplace(name, Position()).second) FailScriptSetup("Label placed twice", name);
  needsReturn_ = !function_.empty();
  return *this;
}

ScriptBuilder& ScriptBuilder::Switch(std::initializer_list<Case> cases,
                                     std::string_view defaultLabel) {
  const std::string table = NewLabel();
  Emit(case_jump, table).Label(table).Emit(case_table, static_cast<cell>(cases.size()));
  EmitLabelUse(defaultLabel);
  for (const auto& [value, label] : cases) {
    EmitCells({value});
    EmitLabelUse(label);
  }
  return *this;
}

ScriptBuilder& ScriptBuilder::LoadPri(const ScriptValue& value) {
  if (IsResult(value)) return *this;
  return EmitFor(value, {pri_const, pri_load_global, pri_load_local, pri_local_address});
}

ScriptBuilder& ScriptBuilder::LoadAlt(const ScriptValue& value) {
  if (IsResult(value)) return Emit(alt_from_pri);
  return EmitFor(value, {alt_const, alt_load_global, alt_load_local, alt_local_address});
}

ScriptBuilder& ScriptBuilder::Push(const ScriptValue& value) {
  if (IsResult(value)) return Emit(push_pri);
  return EmitFor(value, {push_const, push_global, push_local, push_local_address});
}

cell ScriptBuilder::Position() const { return BytesOf(contents_.code.size()); }

std::vector<uint8_t> ScriptBuilder::Build(const ImageOptions& options) const {
  ScriptBuilder finished = *this;
  finished.EndFunction();
  ImageContents& contents = finished.contents_;
  for (const auto& [codeIndex, label] : labelUses_) {
    const auto place = labels_.find(label);
    if (place == labels_.end()) FailScriptSetup("Label never placed", label);
    contents.code[codeIndex] = place->second;
  }
  std::ranges::sort(contents.publics, {}, &ImageEntry::name);
  std::ranges::sort(contents.variables, {}, &ImageEntry::name);
  std::ranges::sort(contents.tags, {}, &ImageEntry::value);
  return WriteImage(contents, options);
}

std::string ScriptBuilder::FileContents(const ImageOptions& options) const {
  const std::vector<uint8_t> image = Build(options);
  return {image.begin(), image.end()};
}

ScriptBuilder& ScriptBuilder::EmitFor(const ScriptValue& value, const Forms& forms) {
  switch (value.kind) {
    case Kind::Number:
      return Emit(forms.constant, value.number);
    case Kind::Block:
      return Emit(forms.constant, AddData(value.cells));
    case Kind::Frame:
      return Emit(value.byRef ? forms.localAddress : forms.local, value.number);
    case Kind::Global: {
      const VariableInfo& variable = FindVariable(value.name);
      return Emit(value.byRef || variable.isArray ? forms.constant : forms.global,
                  variable.address);
    }
    case Kind::Result:
      break;
  }
  // A register has no address, so the reference is to a copy.
  const cell copy = AddData({0});
  return Emit(pri_store_global, copy).Emit(forms.constant, copy);
}

ScriptBuilder& ScriptBuilder::EmitForVariable(const ScriptValue& variable, Opcode global,
                                              Opcode local) {
  if (variable.kind == Kind::Frame) return Emit(local, variable.number);
  if (variable.kind != Kind::Global) FailScriptSetup("Not a variable, in function", function_);
  return Emit(global, AddressOf(variable.name));
}

void ScriptBuilder::EmitLabelUse(std::string_view label) {
  labelUses_.push_back({contents_.code.size(), std::string(label)});
  EmitCells({0});
}

void ScriptBuilder::PushArguments(const ScriptValues& arguments) {
  for (size_t index = arguments.size(); index-- > 0;) Push(arguments[index]);
  Push(BytesOf(arguments.size()));
}

ScriptBuilder& ScriptBuilder::SkipWhen(Opcode jump, const Body& body) {
  const std::string end = NewLabel();
  Emit(jump, end);
  body();
  return Label(end);
}

void ScriptBuilder::EndFunction() {
  if (needsReturn_) Return(0);
  function_.clear();
  localBytes_ = 0;
}

cell ScriptBuilder::AddData(const std::vector<cell>& cells) {
  const cell address = BytesOf(contents_.data.size());
  contents_.data.insert(contents_.data.end(), cells.begin(), cells.end());
  return address;
}

const ScriptBuilder::VariableInfo& ScriptBuilder::FindVariable(std::string_view name) {
  if (!variables_.contains(name)) Variable(name);
  return variables_.find(name)->second;
}

std::string ScriptBuilder::NewLabel() { return std::to_string(++madeLabels_) + " (made)"; }
