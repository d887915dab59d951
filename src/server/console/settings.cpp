/*
 * Connects the rows of the settings table to the console's variables. Registering a row adds its
 * variable, and the change callbacks then pull a new value back into range or hand it to the game.
 * The table becomes reachable through Config only when all its rows exist.
 */
#include "server/console/settings.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "base/format.h"
#include "net/peer/net_server_interface.h"
#include "protocol/limits.h"
#include "server/console/console_game.h"
#include "server/log.h"

namespace {

constexpr unsigned kRotationLength = 16;

constexpr int kMinStreamRateMs = 500;
constexpr int kMaxStreamRateMs = 5000;
constexpr float kMinStreamDistance = 50;
constexpr float kMaxStreamDistance = 400;

Settings* g_settings = nullptr;

// The callbacks go by name, since they also run while the table is still being built.
void ClampInt(const char* name, int lowest, int highest) {
  // Setting by name runs no callback, so a callback can correct its own variable without calling
  // itself again.
  Console().SetIntVariable(name, std::clamp(Console().GetIntVariable(name), lowest, highest));
}

}  // namespace

void OnMaxPlayersChanged() {
  ClampInt("maxplayers", 0, kPlayerCapacity);
  if (ConsoleGame* game = TheConsoleGame()) {
    const int count = std::min(Console().GetIntVariable("maxplayers"), kPlayerCapacity);
    game->Net().SetMaximumIncomingConnections(static_cast<uint16_t>(count));
  }
}

void OnStreamRateChanged() { ClampInt("stream_rate", kMinStreamRateMs, kMaxStreamRateMs); }

void OnStreamDistanceChanged() {
  // Unlike std::clamp, these do not let a NaN through.
  const float distance = Console().GetFloatVariable("stream_distance");
  // A NaN becomes 50, because fmax returns its other argument, and 1000 becomes 400.
  Console().SetFloatVariable(
      "stream_distance", std::fmin(std::fmax(distance, kMinStreamDistance), kMaxStreamDistance));
}

// Before the game exists, the game itself applies the password when it starts the network.
void OnPasswordChanged() {
  ConsoleGame* game = TheConsoleGame();
  if (!game) return;
  const char* password = Console().GetStringVariable("password");
  if (!MeansNoPassword(password)) {
    ServerLogText("Server password has been set.");
    game->Net().SetIncomingPassword(password);
    return;
  }
  ServerLogText("Server password has been removed.");
  // Stores "0" as empty, so that both ways of writing no password read alike afterwards. The
  // pointer read above leads into this same string and must not be used after the assignment.
  Console().SetStringVariable("password", "");
  game->Net().SetIncomingPassword(nullptr);
}

void SettingRegistry::FreezeStartOnlySettings() {
  // This replaces all the flags instead of adding one, so a start-only row that was also a rule
  // would stop being one here.
  for (const char* name : startOnlyNames_) Console().SetVariableFlags(name, kVariableReadOnly);
}

std::string& SettingRegistry::Add(const char* name, const char* initial, VariableFlags flags,
                                  ConsoleVariable::Callback onChange) {
  // The row refers to the string inside the variable itself, so the variable must stay registered
  // for as long as the row is used.
  return std::get<std::string>(Register(name, std::string(initial), flags, onChange).value);
}

ConsoleVariable& SettingRegistry::Register(const char* name, ConsoleVariable::Value value,
                                           VariableFlags flags,
                                           ConsoleVariable::Callback onChange) {
  // Only the pointer is kept, so a start-only name must outlive the registry, as a literal does.
  // The rotation's names are temporaries and may be, because they are not start-only.
  if (flags & kStartOnly) startOnlyNames_.push_back(name);
  ConsoleVariable* variable =
      Console().AddVariable(name, flags & ~kStartOnly, std::move(value), onChange);
  assert(variable);
  return *variable;
}

Settings::Settings() {
  for (unsigned index = 0; index < kRotationLength; ++index) {
    gameModes.push_back(&Add(FormatText("gamemode%u", index).c_str(), ""));
  }
  // Comes last, after the member initialisers have registered the other rows, so nobody gets a
  // half-built table from Config.
  g_settings = this;
}

Settings::~Settings() { g_settings = nullptr; }

void Settings::AddBuildRules() {
  constexpr VariableFlags kFixedRule = kVariableReadOnly | kVariableRule;
  // The text is taken from lagCompMode at this moment and does not follow later changes to it.
  lagComp = Console().AddStringVariable("lagcomp", kFixedRule, lagCompMode > 0 ? "On" : "Off");
  version = Console().AddStringVariable("version", kFixedRule, kServerVersion);
}

Settings& Config() {
  assert(g_settings);
  return *g_settings;
}

bool ConfigExists() { return g_settings != nullptr; }

bool MeansNoPassword(std::string_view text) { return text.empty() || text == "0"; }

bool IsRconPassword(std::string_view attempt) {
  const std::string& password = Config().rconPassword;
  // An unset password opens nothing, and the modulo below needs a length other than zero.
  if (password.empty()) return false;

  // The lengths must count too, because the loop repeats the password: against "ab", the attempt
  // "abab" matches in every character, and only 4 ^ 2 = 6 makes it fail.
  size_t difference = attempt.size() ^ password.size();
  for (size_t i = 0; i < attempt.size(); ++i) {
    difference |= static_cast<uint8_t>(attempt[i] ^ password[i % password.size()]);
  }
  return difference == 0;
}
