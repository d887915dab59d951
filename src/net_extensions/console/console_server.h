// The remote command console. A transport brings users and their lines; installed parsers run the
// commands. The server greets users, answers "help" and "quit" itself, and routes every other line
// to the parser it names, by name or number, or to every parser that knows the command.
//
// It keeps no state per user and owns neither the transport nor the parsers. One thread calls it,
// and drives the transport and the parsers through it.
#pragma once

#include <cstdint>
#include <vector>

#include "net_extensions/console/command_parser_interface.h"
#include "net_extensions/console/transport_interface.h"

class ConsoleServer {
 public:
  // Replaces the transport: the old one loses its own parser and is shut down, the new one is
  // started in server mode and brings its own parser. A null transport changes nothing and gives
  // false; otherwise the result is that of the new transport's start.
  bool SetTransport(TransportInterface* transport, uint16_t port);
  // Null, or a parser already installed, is ignored; so is one whose name another parser has.
  void AddCommandParser(CommandParserInterface* parser);
  // The last parser takes the removed one's number.
  void RemoveCommandParser(CommandParserInterface* parser);
  void SendParserList(PlayerID user);
  // Serves every line that is ready, and at most one new and one lost connection. A transport
  // must be set.
  void ProcessInput();

 private:
  void HandleLine(Packet& packet);
  void SendInstructions(PlayerID user);
  void SendHelpTopic(PlayerID user, const char* topic);
  // False when the parser does not know the command.
  bool RunOnParser(CommandParserInterface& parser, const char* command, unsigned numParameters,
                   char** parameters, PlayerID user, const char* lineCopy);
  CommandParserInterface* ParserNamed(const char* name) const;

  TransportInterface* transport_ = nullptr;
  std::vector<CommandParserInterface*> parsers_;
};

ConsoleServer* CreateConsoleServer();
void DestroyConsoleServer(ConsoleServer* server);
