#include "server/scripting/script_arguments.h"

#include <algorithm>

#include "server/log.h"

namespace {

// Scripts rely on an empty string arriving as the one character of code 1, which a callee can
// tell from a missing argument.
constexpr cell kEmptyStringStandIn = 1;

std::optional<ScriptArgument> ReadString(const ScriptMemory& memory, cell address) {
  const std::span<StoredCell> from = memory.CellsFrom(address);
  if (from.empty()) return std::nullopt;
  const ScriptString text(from);
  ScriptArgument argument;
  argument.isCopy = true;
  for (size_t index = 0; index < text.Length(); ++index) argument.cells.push_back(text[index]);
  if (argument.cells.empty()) argument.cells.push_back(kEmptyStringStandIn);
  argument.cells.push_back(0);
  return argument;
}

std::optional<ScriptArgument> ReadArray(const ScriptMemory& memory, cell address,
                                        cell sizeAddress) {
  const std::optional<cell> size = memory.Read(sizeAddress);
  if (!size) return std::nullopt;
  const std::optional<std::span<StoredCell>> cells = memory.Cells(address, *size);
  if (!cells) return std::nullopt;
  ScriptArgument argument;
  argument.isCopy = true;
  argument.cells.assign(cells->begin(), cells->end());
  return argument;
}

}  // namespace

std::optional<std::vector<ScriptArgument>> ReadScriptArguments(ScriptMachine& caller,
                                                               NativeArgs args, int formatArgument,
                                                               int firstArgument) {
  const ScriptMemory memory(&caller);
  const std::string format =
      formatArgument <= args.Count() ? memory.Text(args[formatArgument]) : std::string();
  const int passed = std::max(0, args.Count() - firstArgument + 1);
  if (format.size() > static_cast<size_t>(passed)) return std::nullopt;

  std::vector<ScriptArgument> arguments;
  arguments.reserve(format.size());
  for (size_t p = 0; p < format.size(); ++p) {
    const cell reference = args[firstArgument + static_cast<int>(p)];
    std::optional<ScriptArgument> argument;
    if (format[p] == 'a') {
      if (p + 1 == format.size()) return std::nullopt;
      argument = ReadArray(memory, reference, args[firstArgument + static_cast<int>(p) + 1]);
    } else if (format[p] == 's') {
      argument = ReadString(memory, reference);
    } else if (const std::optional<cell> value = memory.Read(reference)) {
      argument.emplace().value = *value;
    }
    if (!argument) return std::nullopt;
    arguments.push_back(std::move(*argument));
  }
  return arguments;
}

bool PushScriptArguments(ScriptCall& call, std::span<const ScriptArgument> arguments,
                         std::vector<cell>* copyAddresses) {
  if (copyAddresses) copyAddresses->assign(arguments.size(), 0);
  for (size_t index = arguments.size(); index-- > 0;) {
    const ScriptArgument& argument = arguments[index];
    if (!argument.isCopy) {
      call.PushValue(argument.value);
      continue;
    }
    const std::optional<cell> address = call.PushCells(argument.cells);
    if (address && copyAddresses) (*copyAddresses)[index] = *address;
  }
  return !call.Failed();
}

std::string TextArgument(ScriptMachine& machine, NativeArgs args, int number) {
  if (number > args.Count()) return {};
  return ScriptMemory(&machine).Text(args[number]);
}

bool HasParameterCount(NativeArgs args, int minimum, int maximum) {
  const int count = args.Count();
  if (count < minimum) {
    ServerLog("SCRIPT: Bad parameter count (%d < %d): ", count, minimum);
    return false;
  }
  if (count > maximum) {
    ServerLog("SCRIPT: Bad parameter count (%d > %d): ", count, maximum);
    return false;
  }
  return true;
}
