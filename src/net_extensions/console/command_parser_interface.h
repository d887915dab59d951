// A named set of console commands. The console server splits every line with
// `ParseConsoleString`, asks its parsers with `FindCommand` and hands the line to the one that
// knows the command. Parsers run on the console server's thread.
#pragma once

#include <cstdint>

#include "base/containers/ordered_list.h"
#include "net/wire/player_id.h"
#include "net_extensions/console/transport_interface.h"

// A command that takes any number of parameters.
inline constexpr uint8_t VARIABLE_PARAMETER_COUNT = 255;

// The registry keeps the caller's texts, so they must outlive the parser.
struct CommandEntry {
  const char* name = nullptr;
  const char* help = nullptr;
  uint8_t parameterCount = 0;
};

class CommandParserInterface {
 public:
  virtual ~CommandParserInterface() = default;

  virtual const char* GetParserName() const = 0;
  virtual void OnConsoleConnect(PlayerID /*user*/, TransportInterface* /*transport*/) {}
  virtual void OnConsoleDisconnect(PlayerID /*user*/, TransportInterface* /*transport*/) {}
  virtual void SendParserHelp(TransportInterface* transport, PlayerID user) = 0;
  // `command` is the registered name; `parameterList` holds the words after the command word, and
  // `lineCopy` the whole line as it came.
  virtual bool ExecuteCommand(const char* command, unsigned numParameters, char** parameterList,
                              TransportInterface* transport, PlayerID user,
                              const char* lineCopy) = 0;
  virtual void SetActiveTransport(TransportInterface* /*transport*/) {}

  // Ignores case. `out` is written only when the command is found.
  virtual bool FindCommand(const char* command, CommandEntry* out) const;
  virtual void SendCommandNames(TransportInterface* transport, PlayerID user) const;
  // A name already registered, in any case, keeps its first entry.
  virtual void AddCommand(uint8_t parameterCount, const char* command, const char* help);

  // One result line each.
  virtual void ReportResult(bool result, const char* command, TransportInterface* transport,
                            PlayerID user) const;
  virtual void ReportResult(const char* result, const char* command, TransportInterface* transport,
                            PlayerID user) const;
  virtual void ReportResult(PlayerID result, const char* command, TransportInterface* transport,
                            PlayerID user) const;
  virtual void ReportResult(int result, const char* command, TransportInterface* transport,
                            PlayerID user) const;
  virtual void ReportResult(const char* command, TransportInterface* transport,
                            PlayerID user) const;

  // Splits `text` in place: every delimiter outside a toggled stretch, every toggle and every line
  // end becomes a NUL, and `list` receives the words left, then a null entry. Words beyond
  // `parameterListLength` - 1 are dropped.
  static void ParseConsoleString(char* text, char delimiter, unsigned char toggle, unsigned* count,
                                 char** list, unsigned parameterListLength);
  // An address typed as two console words: the stored 32-bit value unchanged and the port.
  static PlayerID MakePlayerID(int address, int port);

 private:
  static int CompareName(const char* const& name, const CommandEntry& entry);

  DataStructures::OrderedList<const char*, CommandEntry, CompareName> commands_;
};
