// The console's commands, and the configuration files that `exec` runs. A console line comes from
// "server.cfg", an administrator, the query port or a script;
// `ConsoleVariableStore::RunConsoleLine` runs it on its caller's thread, and everything it says
// goes to the log.
#pragma once

#include <span>
#include <string>
#include <string_view>

class ConsoleLine;

using CommandFlags = int;
inline constexpr CommandFlags kCommandDebugOnly = 1;

struct ConsoleCommand {
  const char* name;
  CommandFlags flags;
  // Whether it does anything before the game exists. A command that does not, but is also a
  // variable, sets the variable until then.
  bool needsGame;
  void (*run)(ConsoleLine& arguments);
};

// The fixed table, in the order of `cmdlist`.
std::span<const ConsoleCommand> ConsoleCommands();

// Four parts between dots, each "*" or a number from 0 to 255 of at most three digits.
bool IsValidIpMask(std::string_view text);

// A console line as the log may show it: line ends as blanks, and the text after a first word that
// names a password as asterisks.
std::string CommandLineForLog(std::string_view line);

// The words of one console line, read from the left. Every line has its own, so a command may run
// further lines while it reads its arguments.
class ConsoleLine {
 public:
  explicit ConsoleLine(std::string_view text) : unread_(text) {}

  // The text up to the next blank, after any blanks; empty at the end of the line.
  std::string_view NextWord();
  // Everything after the last word read and the one blank that ended it.
  std::string_view Rest() const { return unread_; }

 private:
  std::string_view unread_;
};
