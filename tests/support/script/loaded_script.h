// A built script in a machine of its own, and a way to try one native in one line:
//
//   const NativeOutcome call = CallNative(vm_StringAttach, "strcat", OutBuffer(8, "a"), "b", 8);
//   EXPECT_EQ(call.value, 1);
//   EXPECT_EQ(call.Text(0), "ab");
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/script/script_builder.h"
#include "vm/machine.h"

struct RunOutcome {
  int code = VM_RESULT_NONE;
  cell value = 0;  // Stays 0 when the run aborts.

  float Float() const { return CellToFloat(value); }
  bool operator==(const RunOutcome&) const = default;
};

constexpr RunOutcome Returned(cell value) { return {VM_RESULT_NONE, value}; }
constexpr RunOutcome Suspended(cell value) { return {VM_RESULT_SLEEP_MODE, value}; }
constexpr RunOutcome Aborted(int code) { return {code, 0}; }

std::ostream& operator<<(std::ostream& stream, const RunOutcome& outcome);

// Registers natives with a machine, as `vm_CoreAttach` does.
using AttachNatives = std::function<void(ScriptMachine*)>;

// An image that does not load, or a variable that it lacks, ends the process with a message.
class LoadedScript {
 public:
  explicit LoadedScript(std::span<const uint8_t> image, const AttachNatives& attach = {});
  explicit LoadedScript(const ScriptBuilder& script, const AttachNatives& attach = {})
      : LoadedScript(script.Build(), attach) {}
  ~LoadedScript();

  LoadedScript(const LoadedScript&) = delete;
  LoadedScript& operator=(const LoadedScript&) = delete;

  ScriptMachine* Machine() { return &machine_; }
  LoadedScript& Register(const char* name, ScriptNative function);

  // Runs a public with numbers, floats, texts and arrays.
  template <typename... Arguments>
  RunOutcome Run(std::string_view name, const Arguments&... arguments) {
    return RunWith(name, {ScriptValue(arguments)...});
  }
  RunOutcome RunWith(std::string_view name, const ScriptValues& arguments);
  RunOutcome RunMain() { return Exec(VM_RUN_MAIN); }
  RunOutcome Resume() { return Exec(VM_RUN_CONTINUE); }

  // The script's public variables.
  cell AddressOf(std::string_view variable);
  cell Cell(std::string_view variable) { return Cells(variable, 1)[0]; }
  float Float(std::string_view variable) { return CellToFloat(Cell(variable)); }
  std::vector<cell> Cells(std::string_view variable, size_t count);
  std::string Text(std::string_view variable);

 private:
  RunOutcome Exec(int index);

  ScriptMachine machine_{};
};

// How a native's run ended, and what its texts, arrays and references hold afterwards, by their
// place among the arguments, counted from 0.
struct NativeOutcome : RunOutcome {
  using RunOutcome::Float;

  const std::vector<cell>& Cells(size_t argument) const { return blocks.at(argument); }
  cell Cell(size_t argument) const { return Cells(argument).at(0); }
  float Float(size_t argument) const { return CellToFloat(Cell(argument)); }
  // Of either form.
  std::string Text(size_t argument) const;

  std::vector<std::vector<cell>> blocks;
};

// Reversed, the first block ends the script's data, and the free gap of the heap follows it.
enum class BlockOrder { AsPassed, Reversed };

// Calls the native from a fresh script, whose data is the arguments' blocks in their order.
NativeOutcome CallNativeWith(const AttachNatives& attach, std::string_view native,
                             const ScriptValues& arguments,
                             BlockOrder order = BlockOrder::AsPassed);

template <typename... Arguments>
NativeOutcome CallNative(const AttachNatives& attach, std::string_view native,
                         const Arguments&... arguments) {
  return CallNativeWith(attach, native, {ScriptValue(arguments)...});
}
