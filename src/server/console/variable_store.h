// The console: every setting of the server as a named, typed variable, and the lines that show and
// change them. It belongs to the main thread; numbers are bound to atomics for the network thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

using VariableFlags = int32_t;
inline constexpr VariableFlags kVariableDebugOnly = 1;
inline constexpr VariableFlags kVariableReadOnly = 2;
inline constexpr VariableFlags kVariableRule = 4;    // Published to server browsers.
inline constexpr VariableFlags kVariableSecret = 8;  // Never shown.

struct ConsoleVariable {
  // A number lives with whoever registered it, a text in the variable.
  using Value =
      std::variant<std::atomic<float>*, std::atomic<int>*, std::atomic<bool>*, std::string>;
  // Runs at registration and after each change by a console line.
  using Callback = void (*)();

  bool Has(VariableFlags flag) const { return (flags & flag) != 0; }
  const char* TypeName() const;
  std::string ValueText() const;
  // As the console shows it: a text in quotes, and a secret as asterisks.
  std::string ShownValue() const;

  Value value;
  VariableFlags flags = 0;
  Callback onChange = nullptr;
};

// Names are compared without regard to case. A getter gives 0, false or null, and a setter does
// nothing, for a missing name or a variable of another type. Setters run no callback.
class ConsoleVariableStore {
 public:
  // By folded name, which is the order of `varlist` and of the rules.
  using Variables = std::map<std::string, ConsoleVariable, std::less<>>;

  // The process has one console at a time, which `Console()` gives.
  ConsoleVariableStore();
  ~ConsoleVariableStore();

  ConsoleVariableStore(const ConsoleVariableStore&) = delete;
  ConsoleVariableStore& operator=(const ConsoleVariableStore&) = delete;

  // Null, with a line in the log, when the name is taken.
  ConsoleVariable* AddVariable(std::string_view name, VariableFlags flags,
                               ConsoleVariable::Value value,
                               ConsoleVariable::Callback onChange = nullptr);
  // The stored text, which stays in place until the variable is removed.
  std::string* AddStringVariable(std::string_view name, VariableFlags flags, const char* text,
                                 ConsoleVariable::Callback onChange = nullptr);
  ConsoleVariable* FindVariable(std::string_view name);
  void RemoveVariable(std::string_view name);
  // Returns `flags`, or 0 for a missing name.
  VariableFlags SetVariableFlags(std::string_view name, VariableFlags flags);

  int GetIntVariable(std::string_view name) const;
  bool GetBoolVariable(std::string_view name) const;
  float GetFloatVariable(std::string_view name) const;
  const char* GetStringVariable(std::string_view name) const;

  void SetIntVariable(std::string_view name, int value);
  void SetBoolVariable(std::string_view name, bool value);
  void SetFloatVariable(std::string_view name, float value);
  void SetStringVariable(std::string_view name, std::string_view text);

  // Runs a command, shows or sets a variable, or offers the line to the scripts. The line is read
  // up to its 255th character.
  void RunConsoleLine(std::string_view line);

  const Variables& All() const { return variables_; }

 private:
  Variables variables_;
};

ConsoleVariableStore& Console();

// In lower case and cut to 255 characters.
std::string FoldVariableName(std::string_view name);

// Logs every variable with its value and flags.
void ListConsoleVariables();
