#include "support/script/loaded_script.h"

#include <ostream>

#include "vm/script_memory.h"

namespace {

bool IsBlock(const ScriptValue& value) { return value.kind == ScriptValue::Kind::Block; }

int PushArgument(ScriptMachine* machine, const ScriptValue& value) {
  if (!IsBlock(value)) return vm_PushValue(machine, value.number);
  return vm_PushArray(machine, nullptr, nullptr, value.cells.data(),
                      static_cast<int>(value.cells.size()));
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const RunOutcome& outcome) {
  return stream << "code " << outcome.code << ' ' << vm_ErrorText(outcome.code) << ", value "
                << outcome.value;
}

LoadedScript::LoadedScript(std::span<const uint8_t> image, const AttachNatives& attach) {
  if (const int code = vm_LoadImageMemory(&machine_, image.data())) {
    FailScriptSetup("The script does not load", vm_ErrorText(code));
  }
  // Even a script without natives runs only after a registration.
  vm_Register(&machine_, nullptr, 0);
  if (attach) attach(&machine_);
}

LoadedScript::~LoadedScript() { vm_FreeImage(&machine_); }

LoadedScript& LoadedScript::Register(const char* name, ScriptNative function) {
  const ScriptNativeEntry entry{name, function};
  vm_Register(&machine_, &entry, 1);
  return *this;
}

RunOutcome LoadedScript::RunWith(std::string_view name, const ScriptValues& arguments) {
  int index;
  if (const int code = vm_LookupPublic(&machine_, std::string(name).c_str(), &index)) {
    return Aborted(code);
  }
  const cell heapTop = machine_.heap_top;
  for (size_t argument = arguments.size(); argument-- > 0;) {
    if (const int code = PushArgument(&machine_, arguments[argument])) {
      FailScriptSetup("An argument does not fit", vm_ErrorText(code));
    }
  }
  const RunOutcome outcome = Exec(index);
  if (outcome.code != VM_RESULT_SLEEP_MODE && !arguments.empty()) vm_HeapRewind(&machine_, heapTop);
  return outcome;
}

cell LoadedScript::AddressOf(std::string_view variable) {
  cell address;
  if (vm_LookupPubVar(&machine_, std::string(variable).c_str(), &address) != VM_RESULT_NONE) {
    FailScriptSetup("No such variable", variable);
  }
  return address;
}

std::vector<cell> LoadedScript::Cells(std::string_view variable, size_t count) {
  const auto cells = ScriptMemory(&machine_).Cells(AddressOf(variable), count);
  if (!cells) FailScriptSetup("Read beyond the data, from variable", variable);
  return {cells->begin(), cells->end()};
}

std::string LoadedScript::Text(std::string_view variable) {
  return ScriptMemory(&machine_).Text(AddressOf(variable));
}

RunOutcome LoadedScript::Exec(int index) {
  RunOutcome outcome;
  outcome.code = vm_Exec(&machine_, &outcome.value, index);
  return outcome;
}

std::string NativeOutcome::Text(size_t argument) const {
  const std::vector<cell>& cells = Cells(argument);
  return ScriptString(StoredCell::At(cells.data()), cells.size()).Text();
}

NativeOutcome CallNativeWith(const AttachNatives& attach, std::string_view native,
                             const ScriptValues& arguments, BlockOrder order) {
  ScriptBuilder builder;
  ScriptValues passed = arguments;
  for (size_t step = 0; step < arguments.size(); ++step) {
    const size_t index = order == BlockOrder::AsPassed ? step : arguments.size() - 1 - step;
    if (!IsBlock(arguments[index])) continue;
    builder.Variable(std::to_string(index), arguments[index]);
    passed[index] = Global(std::to_string(index));
  }
  builder.Main().CallWith(native, passed).Return();

  LoadedScript script(builder, attach);
  NativeOutcome outcome{script.RunMain(), std::vector<std::vector<cell>>(arguments.size())};
  for (size_t index = 0; index < arguments.size(); ++index) {
    const size_t count = arguments[index].cells.size();
    if (count > 0) outcome.blocks[index] = script.Cells(std::to_string(index), count);
  }
  return outcome;
}
