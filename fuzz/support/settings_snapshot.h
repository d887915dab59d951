// The console's variables as the game started with them, put back before each run so that no run
// inherits another's password, switches or texts. The values go back as they stand, with none of
// the reactions that setting them through the console would start.
#pragma once

#include <atomic>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "server/console/variable_store.h"

class SettingsSnapshot {
 public:
  void Take() {
    for (const auto& [name, variable] : Console().All()) {
      saved_.push_back({name, variable.ValueText(), variable.flags});
    }
  }

  void Restore() const {
    ConsoleVariableStore& console = Console();
    for (const Saved& saved : saved_) {
      ConsoleVariable* variable = console.FindVariable(saved.name);
      if (!variable) continue;
      variable->flags = saved.flags;
      std::visit([&](auto& value) { Assign(value, saved.text); }, variable->value);
    }
  }

 private:
  struct Saved {
    std::string name;
    std::string text;
    VariableFlags flags;
  };

  static void Assign(std::atomic<float>* number, const std::string& text) {
    *number = std::strtof(text.c_str(), nullptr);
  }
  static void Assign(std::atomic<int>* number, const std::string& text) {
    *number = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
  }
  static void Assign(std::atomic<bool>* flag, const std::string& text) { *flag = text == "1"; }
  static void Assign(std::string& value, const std::string& text) { value = text; }

  std::vector<Saved> saved_;
};
