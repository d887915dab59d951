/*
 * Holds the console's variables in one table keyed by folded name, so look-ups ignore ASCII case.
 * A text lives inside its variable, while a number lives in an atomic elsewhere that the variable
 * points to. The typed getters and setters share one look-up that treats a missing name and a
 * wrong type alike. None of the setters runs a change callback or looks at the read-only flag, so
 * that is up to the caller.
 */
#include "server/console/variable_store.h"

#include <cassert>
#include <utility>

#include "base/format.h"
#include "server/log.h"

namespace {

constexpr size_t kMaxNameLength = 255;

ConsoleVariableStore* g_console = nullptr;

// Six decimals, so 200 reads "200.000000".
std::string TextOf(const std::atomic<float>* number) { return FormatText("%f", number->load()); }
std::string TextOf(const std::atomic<int>* number) { return std::to_string(*number); }
std::string TextOf(const std::atomic<bool>* flag) { return *flag ? "1" : "0"; }
std::string TextOf(const std::string& text) { return text; }

// The value of the variable `name` if it holds a `Held`, as constant as `variables` is.
template <typename Held>
auto* FindValue(auto& variables, std::string_view name) {
  // For an unknown name get_if receives null and returns null, the same result as for a variable
  // of another type.
  const auto found = variables.find(FoldVariableName(name));
  return std::get_if<Held>(found == variables.end() ? nullptr : &found->second.value);
}

template <typename Number>
Number GetNumber(const ConsoleVariableStore::Variables& variables, std::string_view name) {
  // The variant holds a pointer to the atomic, so this is a pointer to that pointer. Callers get
  // zero or false both for a missing variable and for one of another type.
  const auto* storage = FindValue<std::atomic<Number>*>(variables, name);
  return storage ? (*storage)->load() : Number{};
}

template <typename Number>
void SetNumber(ConsoleVariableStore::Variables& variables, std::string_view name, Number value) {
  if (const auto* storage = FindValue<std::atomic<Number>*>(variables, name)) **storage = value;
}

}  // namespace

const char* ConsoleVariable::TypeName() const {
  // Indexed by the variant's alternative, so the names must stay in the order of the alternatives
  // of Value.
  static constexpr const char* kNames[] = {"float", "int", "bool", "string"};
  return kNames[value.index()];
}

std::string ConsoleVariable::ValueText() const {
  return std::visit([](const auto& held) { return TextOf(held); }, value);
}

std::string ConsoleVariable::ShownValue() const {
  const auto* text = std::get_if<std::string>(&value);
  if (!text) return ValueText();
  // An empty secret is shown as "" and not as asterisks, so the list still tells whether a
  // password is set.
  return FormatText("\"%s\"", Has(kVariableSecret) && !text->empty() ? "***" : text->c_str());
}

ConsoleVariableStore::ConsoleVariableStore() {
  // One store at a time: Console() hands out this one, and the destructor clears the pointer.
  assert(!g_console);
  g_console = this;
}

ConsoleVariableStore::~ConsoleVariableStore() { g_console = nullptr; }

ConsoleVariable* ConsoleVariableStore::AddVariable(std::string_view name, VariableFlags flags,
                                                   ConsoleVariable::Value value,
                                                   ConsoleVariable::Callback onChange) {
  std::string folded = FoldVariableName(name);
  if (variables_.contains(folded)) {
    ServerLog("Unable to add console variable '%s'. Already exists.", folded.c_str());
    return nullptr;
  }
  // The callback runs before the variable is in the table. If it looks the variable up by name, it
  // reads zero or null and its write goes nowhere, so the initial value is stored as given and
  // must already be in range.
  if (onChange) onChange();
  return &(variables_[std::move(folded)] = {std::move(value), flags, onChange});
}

std::string* ConsoleVariableStore::AddStringVariable(std::string_view name, VariableFlags flags,
                                                     const char* text,
                                                     ConsoleVariable::Callback onChange) {
  // A null text is stored as an empty one, since a std::string cannot be built from null.
  ConsoleVariable* variable = AddVariable(name, flags, std::string(text ? text : ""), onChange);
  return variable ? std::get_if<std::string>(&variable->value) : nullptr;
}

ConsoleVariable* ConsoleVariableStore::FindVariable(std::string_view name) {
  const auto found = variables_.find(FoldVariableName(name));
  return found == variables_.end() ? nullptr : &found->second;
}

// Pointers and references to the variable or its text are invalid after this; an unknown name
// changes nothing.
void ConsoleVariableStore::RemoveVariable(std::string_view name) {
  variables_.erase(FoldVariableName(name));
}

VariableFlags ConsoleVariableStore::SetVariableFlags(std::string_view name, VariableFlags flags) {
  ConsoleVariable* variable = FindVariable(name);
  if (!variable) return 0;
  // Replaces the whole set, so a caller who wants to keep a flag must pass it again. A result of 0
  // means either an unknown name or that no flags were asked for.
  variable->flags = flags;
  return flags;
}

int ConsoleVariableStore::GetIntVariable(std::string_view name) const {
  return GetNumber<int>(variables_, name);
}

bool ConsoleVariableStore::GetBoolVariable(std::string_view name) const {
  return GetNumber<bool>(variables_, name);
}

float ConsoleVariableStore::GetFloatVariable(std::string_view name) const {
  return GetNumber<float>(variables_, name);
}

// The pointer leads into the stored string and holds only until that text changes or the variable
// goes. Unlike the number getters, a failed look-up can be told from an empty value, because it
// gives null.
const char* ConsoleVariableStore::GetStringVariable(std::string_view name) const {
  const std::string* text = FindValue<std::string>(variables_, name);
  return text ? text->c_str() : nullptr;
}

void ConsoleVariableStore::SetIntVariable(std::string_view name, int value) {
  SetNumber(variables_, name, value);
}

void ConsoleVariableStore::SetBoolVariable(std::string_view name, bool value) {
  SetNumber(variables_, name, value);
}

void ConsoleVariableStore::SetFloatVariable(std::string_view name, float value) {
  SetNumber(variables_, name, value);
}

void ConsoleVariableStore::SetStringVariable(std::string_view name, std::string_view text) {
  if (std::string* stored = FindValue<std::string>(variables_, name)) *stored = text;
}

ConsoleVariableStore& Console() {
  assert(g_console);
  return *g_console;
}

std::string FoldVariableName(std::string_view name) {
  // Names that agree in their first 255 characters are the same variable.
  std::string folded(name.substr(0, kMaxNameLength));
  for (char& c : folded) {
    // Only ASCII letters are folded, whatever the locale: "MaxPlayers" becomes "maxplayers", and
    // other bytes stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

void ListConsoleVariables() {
  // With the indent, a name of up to this length ends before the first tab stop.
  constexpr size_t kShortNameLength = 5;

  ServerLog("Console Variables:");
  for (const auto& [name, variable] : Console().All()) {
    // With tab stops every 8 columns, "port" ends at column 6 and needs two tabs to reach 16,
    // while "announce" ends at 10 and needs one. ShownValue keeps secrets out of the log.
    ServerLog("  %s\t%s= %s  (%s)%s%s%s", name.c_str(), name.size() <= kShortNameLength ? "\t" : "",
              variable.ShownValue().c_str(), variable.TypeName(),
              variable.Has(kVariableReadOnly) ? " (read-only)" : "",
              variable.Has(kVariableDebugOnly) ? " (debug)" : "",
              variable.Has(kVariableRule) ? " (rule)" : "");
  }
  ServerLogText();
}
