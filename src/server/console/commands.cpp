/*
 * Splits a console line into words and resolves the first one in a fixed order: built-in command,
 * then variable, then the scripts. `RunLine` does this both for lines that come through
 * `RunConsoleLine` and for those of a configuration file, which get there only when they name a
 * variable. A handler receives the same `ConsoleLine` that the lookup read from, already moved
 * past the command word, so each read uses up part of the arguments. Handlers that act on the
 * world reach it through `TheConsoleGame()`, which is null until `SetConsoleGame` is called.
 */
#include "server/console/commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "base/file.h"
#include "base/format.h"
#include "base/text.h"
#include "base/text_encoding.h"
#include "net/peer/net_server_interface.h"
#include "protocol/limits.h"
#include "server/bans/ban_list.h"
#include "server/console/console_game.h"
#include "server/console/process_requests.h"
#include "server/console/variable_store.h"
#include "server/log.h"

namespace {

// Lines from anywhere but a configuration file are read only this far.
constexpr size_t kMaxLineLength = 255;
constexpr uint32_t kAdminMessageColour = 0x2587CEAA;

// Not owned. Handlers marked `needsGame` in the table dereference it without a check and rely on
// `RunLine` having made one.
ConsoleGame* g_game = nullptr;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` begins with something that strtol or strtod would read as a number.
bool BeginsWithNumber(std::string_view text, bool asFloat) {
  // A view need not end in a zero byte, which strtod and strtoll require, so they read a copy.
  const std::string copy(text);
  char* end = nullptr;
  if (asFloat) {
    std::strtod(copy.c_str(), &end);
  } else {
    std::strtoll(copy.c_str(), &end, 10);
  }
  // `end` stays at the start when nothing was converted: "abc" gives false, "12abc" gives true.
  return end != copy.c_str();
}

// A player id as an administrator types it: leading digits, whatever follows them.
std::optional<int> ReadPlayerId(std::string_view text) {
  int id = 0;
  // from_chars stops at the first character that is no digit, so "12abc" gives 12, and it reports
  // an overflow as an error. It would also accept a minus sign, which is why the first character
  // must be a digit; that keeps the id from being negative.
  const std::errc error = std::from_chars(text.data(), text.data() + text.size(), id).ec;
  if (text.empty() || !IsDigit(text[0]) || error != std::errc() || id >= kPlayerCapacity) {
    return std::nullopt;
  }
  return id;
}

std::string TrimEnd(std::string_view text) {
  // A text of blanks alone finds no last character and becomes empty, while "a b  " becomes "a b".
  const size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(0, end == text.npos ? 0 : end + 1));
}

// The player that a `kick` or `ban` names, with the address of his slot, which stays right while
// his link is closing.
struct NamedPlayer {
  int id;
  std::string name;
  std::string address;
};

// Logs what befalls the player that `argument` names, when it names one.
std::optional<NamedPlayer> ReportPlayer(ConsoleGame& game, std::string_view argument,
                                        const char* fate) {
  const std::optional<int> id = ReadPlayerId(argument);
  if (!id || !game.IsPlayerConnected(*id)) return std::nullopt;
  NamedPlayer player{*id, game.PlayerName(*id),
                     game.Net().GetPlayerIDOfSlot(*id).FormatAddress(/*withPort=*/false)};
  // Logged before the caller acts, so the line about a kick precedes the kick itself.
  ServerLog("%s <#%d - %s> has been %s.", player.name.c_str(), player.id, player.address.c_str(),
            fate);
  return player;
}

void Echo(ConsoleLine& line) {
  // The view has no terminator of its own, so its length goes along as the precision. The text is
  // an argument and not the format, so a '%' in it is printed as it stands.
  ServerLog("%.*s", static_cast<int>(line.Rest().size()), line.Rest().data());
}

// Declared ahead because of a cycle: `exec` runs configuration lines, those go through `RunLine`,
// and that searches the table which holds `exec`.
void RunConfigLines(std::string_view contents);

void ExecConfigFile(ConsoleLine& line) {
  const std::string_view word = line.NextWord();
  if (word.empty()) {
    ServerLogText("Usage:");
    ServerLogText("  exec <filename>");
    return;
  }
  // The extension is always appended: "exec maps" reads "maps.cfg", and "exec maps.cfg" would look
  // for "maps.cfg.cfg".
  const std::string fileName = std::string(word) + ".cfg";
  const std::optional<std::string> contents = ReadWholeFile(fileName);
  if (!contents) {
    ServerLog("Unable to exec file '%s'.", fileName.c_str());
    return;
  }
  RunConfigLines(*contents);
}

void ListCommands(ConsoleLine&) {
  ServerLogText("Console Commands:");
  // Uses the accessor because the table is defined further down, behind the handlers that it
  // points to.
  for (const ConsoleCommand& command : ConsoleCommands()) {
    ServerLog("  %s%s", command.name, command.flags & kCommandDebugOnly ? " (DEBUG)" : "");
  }
  ServerLogText();
}

void ListVariables(ConsoleLine&) { ListConsoleVariables(); }

// Only raises a flag, so the current line still runs to its end. `gmx` and `changemode` ask for
// the end of the gamemode in the same way.
void Exit(ConsoleLine&) { StopRequested = true; }

void Kick(ConsoleLine& line) {
  ConsoleGame& game = *TheConsoleGame();
  if (const auto player = ReportPlayer(game, line.Rest(), "kicked")) game.KickPlayer(player->id);
}

void Ban(ConsoleLine& line) {
  ConsoleGame& game = *TheConsoleGame();
  const std::optional<NamedPlayer> player = ReportPlayer(game, line.NextWord(), "banned");
  if (!player) return;
  // The ban comes before the kick, so the address is already on the network's list when the player
  // is dropped.
  game.Bans().AddBan(player->name, player->address.c_str(), "CONSOLE BAN");
  game.KickPlayer(player->id);
}

void NextGameMode(ConsoleLine&) {
  ConsoleGame& game = *TheConsoleGame();
  const std::optional<std::string> name = game.NextGameModeName();
  // The running gamemode is asked to end only once a successor has been selected; with no next
  // name, or one that is refused, it plays on.
  if (name && game.SelectGameMode(&*name)) GameModeExitRequested = true;
}

void ChangeMode(ConsoleLine& line) {
  const std::string name(line.Rest());
  if (!name.empty() && TheConsoleGame()->SelectGameMode(&name)) GameModeExitRequested = true;
}

void Say(ConsoleLine& line) {
  const std::string text(line.Rest());
  if (text.empty()) return;
  // At most 230 bytes of the text are kept, which with the 9 of the prefix makes a message of no
  // more than 239.
  TheConsoleGame()->SendMessageToAll(kAdminMessageColour,
                                     FormatText("* Admin: %.230s", text.c_str()));
}

void ReloadBans(ConsoleLine&) { TheConsoleGame()->Bans().LoadBanList(); }

void ReloadLog(ConsoleLine&) { OpenServerLog(); }

void ListPlayers(ConsoleLine&) {
  ConsoleGame& game = *TheConsoleGame();
  NetServerInterface& net = game.Net();
  if (net.GetConnectionCount() == 0) return;
  ServerLogText("ID\tName\tPing\tIP");
  // Ids may have gaps, so every slot is tried rather than stopping after as many players as are
  // connected.
  for (int id = 0; id < kPlayerCapacity; ++id) {
    if (!game.IsPlayerConnected(id)) continue;
    const PlayerID address = net.GetPlayerIDFromIndex(id);
    ServerLog("%d\t%s\t%d\t%s", id, game.PlayerName(id).c_str(), net.GetLastPing(address),
              address.FormatAddress(/*withPort=*/false).c_str());
  }
}

void BanIp(ConsoleLine& line) {
  const std::string mask(line.NextWord());
  if (!IsValidIpMask(mask)) return;
  ServerLog("IP %s has been banned.", mask.c_str());
  // "NONE" fills the name column, since a mask such as "10.0.*.*" belongs to no one player.
  TheConsoleGame()->Bans().AddBan("NONE", mask.c_str(), "IP BAN");
}

void UnbanIp(ConsoleLine& line) {
  const std::string mask(line.NextWord());
  if (IsValidIpMask(mask)) TheConsoleGame()->Bans().RemoveBan(mask.c_str());
}

void Gravity(ConsoleLine& line) {
  const std::string_view word = line.NextWord();
  // A bare "gravity" or "gravity abc" leaves the present value alone instead of setting one that
  // nobody typed.
  if (BeginsWithNumber(word, /*asFloat=*/true)) {
    TheConsoleGame()->SetGravity(ReadLeadingFloat(word));
  }
}

void Weather(ConsoleLine& line) {
  const std::string_view word = line.NextWord();
  if (BeginsWithNumber(word, /*asFloat=*/false)) {
    // The cast keeps the low 8 bits, so 300 becomes 44.
    TheConsoleGame()->SetWeather(static_cast<uint8_t>(ReadLeadingInt(word)));
  }
}

// The lines that loading or unloading logs are the script's own, and stay out of an in-game
// administrator's chat; the result line reaches him.
bool WithoutInGameEcho(bool (ConsoleGame::*change)(const std::string&), const std::string& name) {
  // The guard lives until this function returns. Callers log their result line after that, which
  // is why it is still echoed.
  const LogEcho silence(LogEcho::Route::InGame, {});
  return (TheConsoleGame()->*change)(name);
}

void LoadFilterScriptNamed(const std::string& name) {
  const bool loaded = WithoutInGameEcho(&ConsoleGame::LoadFilterScript, name);
  ServerLog("  Filterscript '%s.amx' %s.", name.c_str(), loaded ? "loaded" : "load failed");
}

void UnloadFilterScriptNamed(const std::string& name) {
  const bool unloaded = WithoutInGameEcho(&ConsoleGame::UnloadFilterScript, name);
  ServerLog("  Filterscript '%s.amx' %s.", name.c_str(), unloaded ? "unloaded" : "unload failed");
}

void LoadFs(ConsoleLine& line) {
  const std::string name(line.Rest());
  if (!name.empty()) LoadFilterScriptNamed(name);
}

void UnloadFs(ConsoleLine& line) {
  const std::string name(line.Rest());
  if (!name.empty()) UnloadFilterScriptNamed(name);
}

void ReloadFs(ConsoleLine& line) {
  const std::string name(line.Rest());
  if (name.empty()) return;
  // A filterscript that asks to be reloaded is reloaded as a whole once its run is over: freed
  // now, it could not be loaded again under its name while it still runs.
  TheConsoleGame()->WhenFilterScriptIdle(name, [name] {
    // The callback holds its own copy of the name, because the console line may be gone by the
    // time it runs. The load is tried even when the unload fails, so each step logs its own
    // result.
    UnloadFilterScriptNamed(name);
    LoadFilterScriptNamed(name);
  });
}

// The columns are name, flags, whether a game is needed, and handler. A handler that dereferences
// `TheConsoleGame()` must have true in the third column, or it would run on a null pointer before
// a game exists. The array size must match the rows: a larger one compiles, but leaves an empty
// entry at the end that `FindCommand` and `cmdlist` would visit.
constexpr std::array<ConsoleCommand, 20> kCommands{{
    {"echo", 0, false, Echo},
    {"exec", 0, false, ExecConfigFile},
    {"cmdlist", 0, false, ListCommands},
    {"varlist", 0, false, ListVariables},
    {"exit", 0, false, Exit},
    {"kick", 0, true, Kick},
    {"ban", 0, true, Ban},
    {"gmx", 0, true, NextGameMode},
    {"changemode", 0, true, ChangeMode},
    {"say", 0, true, Say},
    {"reloadbans", 0, true, ReloadBans},
    {"reloadlog", 0, false, ReloadLog},
    {"players", 0, true, ListPlayers},
    {"banip", 0, true, BanIp},
    {"unbanip", 0, true, UnbanIp},
    {"gravity", 0, true, Gravity},
    {"weather", 0, true, Weather},
    {"loadfs", 0, true, LoadFs},
    {"unloadfs", 0, true, UnloadFs},
    {"reloadfs", 0, true, ReloadFs},
}};

// Ignores case, so "KICK" finds `kick`. The result points into the constant table and stays valid;
// null means no such command.
const ConsoleCommand* FindCommand(std::string_view word) {
  for (const ConsoleCommand& command : kCommands) {
    if (EqualsNoCase(command.name, word)) return &command;
  }
  return nullptr;
}

void ShowVariable(const std::string& name, const ConsoleVariable& variable) {
  const char* readOnly = variable.Has(kVariableReadOnly) ? ", read-only" : "";
  ServerLog("%s = %s  (%s%s)", name.c_str(), variable.ShownValue().c_str(), variable.TypeName(),
            readOnly);
}

// The type that the variant holds picks the overload. Numbers and flags are pointers to atomics
// kept elsewhere and take only the first word; a string is stored in the variant itself and also
// takes the rest of the line, so "My" and "Server  " become "My Server".
void SetVariable(ConsoleVariable& variable, std::string_view value, std::string_view more) {
  struct Setter {
    std::string_view value;
    std::string_view more;
    void operator()(std::atomic<float>* number) const { *number = ReadLeadingFloat(value); }
    void operator()(std::atomic<int>* number) const { *number = ReadLeadingInt(value); }
    // Operators rely on a bool being true only for a number above 0.
    void operator()(std::atomic<bool>* flag) const { *flag = ReadLeadingInt(value) > 0; }
    void operator()(std::string& text) const {
      const std::string tail = TrimEnd(more);
      text = tail.empty() ? std::string(value) : std::string(value) + ' ' + tail;
    }
  };
  std::visit(Setter{value, more}, variable.value);
  // Runs after the store, so the callback sees the new value. It also runs when the value is the
  // same as before.
  if (variable.onChange) variable.onChange();
}

// Shows or sets the variable that the first word of `line` named.
void RunVariableLine(const std::string& name, ConsoleVariable& variable, ConsoleLine& line) {
  if (variable.Has(kVariableDebugOnly)) {
    ServerLog("Unable to access variable '%s'. Debug mode required.", name.c_str());
    return;
  }
  // Taken in a statement of its own because `line.Rest()` below must be read after it.
  const std::string_view value = line.NextWord();
  // Giving a value to a read-only variable shows it, just as giving none does, and changes
  // nothing.
  if (value.empty() || variable.Has(kVariableReadOnly)) {
    ShowVariable(name, variable);
    return;
  }
  SetVariable(variable, value, line.Rest());
}

// Offers the line to the scripts, filterscripts first.
void OfferToScripts(std::string_view text, std::string_view word) {
  ConsoleGame* game = TheConsoleGame();
  // Without a game the line is dropped without a message. A nonzero answer from the filterscripts
  // means that they handled it, and the gamemode is then not asked; the complaint below appears
  // only when both answer 0.
  if (!game || game->FilterScriptsOnRconCommand(text) != 0) return;
  if (game->GameModeOnRconCommand(text) == 0) {
    ServerLog("Unknown command or variable:\n  %.*s", static_cast<int>(word.size()), word.data());
  }
}

// A whole line, however long: configuration files may name many plug-ins or filterscripts.
void RunLine(std::string_view text) {
  ConsoleLine line(text);
  const std::string_view word = line.NextWord();
  if (word.empty()) return;
  const std::string name = FoldVariableName(word);
  // Looked up before the command is judged, because one name can be both. With a game running,
  // "gravity 0.01" runs the command; without one, it sets the variable of that name if there is
  // one.
  ConsoleVariable* variable = Console().FindVariable(name);

  if (const ConsoleCommand* command = FindCommand(word)) {
    if (command->flags & kCommandDebugOnly) {
      ServerLog("Unable to execute command '%s'. Debug mode required.", command->name);
      return;
    }
    // When this fails nothing has read the arguments yet, so `RunVariableLine` still finds the
    // value as the next word.
    if (!command->needsGame || TheConsoleGame()) {
      command->run(line);
      return;
    }
    // A world setting in "server.cfg" is only noted, for the game to apply when it starts.
    if (!variable) return;
  }
  if (variable) {
    RunVariableLine(name, *variable, line);
    return;
  }
  // The scripts get the whole line, first word included, and split it themselves.
  OfferToScripts(text, word);
}

bool IsConfigVariableLine(std::string_view text) {
  // A separate reader, so that `RunLine` starts again from the first word.
  ConsoleLine line(text);
  return Console().FindVariable(line.NextWord()) != nullptr;
}

// Only variables are set from a configuration file; commands and unknown names pass in silence.
void RunConfigLines(std::string_view contents) {
  while (!contents.empty()) {
    const size_t feed = contents.find('\n');
    std::string_view text = contents.substr(0, feed);
    // A last line without a line feed takes everything that is left, which ends the loop.
    contents.remove_prefix(feed == contents.npos ? contents.size() : feed + 1);

    if (text.ends_with('\r')) text.remove_suffix(1);
    // Operators rely on both comment marks cutting a line even inside a value.
    text = text.substr(0, std::min(text.find("//"), text.find('#')));
    // The length is tested first, so that both indexes exist. What a comment mark leaves of a line
    // is judged here too: a line that starts with one is empty by now and is skipped.
    if (text.size() < 3 || text[0] == '/' || text[1] == '/') continue;
    if (IsConfigVariableLine(text)) RunLine(text);
  }
}

// First words whose arguments must not reach the log; `CommandLineForLog` compares them without
// regard to case.
constexpr std::array<std::string_view, 3> kSecretWords{"login", "password", "rcon_password"};

}  // namespace

// Only spaces separate words; a tab stays part of one. Taking the minimum with the size turns "not
// found" into the end of the line, so a blank or used-up line gives an empty word. One space after
// the word is consumed: "kick 12 now" yields "kick" and leaves "12 now".
std::string_view ConsoleLine::NextWord() {
  const size_t start = std::min(unread_.find_first_not_of(' '), unread_.size());
  const size_t end = std::min(unread_.find(' ', start), unread_.size());
  const std::string_view word = unread_.substr(start, end - start);
  unread_.remove_prefix(std::min(end + 1, unread_.size()));
  return word;
}

std::span<const ConsoleCommand> ConsoleCommands() { return kCommands; }

bool IsValidIpMask(std::string_view text) {
  int parts = 0;
  while (true) {
    const size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // The length and digit tests come before the conversion, so it never sees more than three
    // digits and cannot overflow.
    const bool isNumber = !part.empty() && part.size() <= 3 &&
                          std::all_of(part.begin(), part.end(), IsDigit) &&
                          ReadLeadingInt(part) <= 255;
    if (part != "*" && !isNumber) return false;
    ++parts;
    if (dot == text.npos) return parts == 4;
    text.remove_prefix(dot + 1);
  }
}

std::string CommandLineForLog(std::string_view line) {
  ConsoleLine words(line);
  const std::string_view word = words.NextWord();
  const bool secret =
      std::any_of(kSecretWords.begin(), kSecretWords.end(),
                  [word](std::string_view name) { return EqualsNoCase(name, word); });
  // "password abc" is logged as "password ***", and the stars appear even when no value was given.
  return secret ? OnOneLine(word) + " ***" : OnOneLine(line);
}

void ConsoleVariableStore::RunConsoleLine(std::string_view line) {
  // A copy of its own, since the scripts that a line runs may change the text that it came from.
  const std::string copy(UpToTerminator(line).substr(0, kMaxLineLength));
  // The words that `RunLine` cuts are views into this copy, so it has to live until the call
  // returns.
  RunLine(copy);
}

ConsoleGame* TheConsoleGame() { return g_game; }

// Only the pointer is kept, so it must be replaced or set to null before that game is destroyed.
void SetConsoleGame(ConsoleGame* game) { g_game = game; }
