#include "net_extensions/console/console_server.h"

#include <strings.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned kParameterListLength = 20;
constexpr unsigned char kToggle = '"';
constexpr char kUnknownCommand[] = "Unknown command:  Type 'help' for help.\r\n";

constexpr const char* kInstructions[] = {
    "\r\nINSTRUCTIONS:\r\n",
    "Enter commands on your keyboard, using spaces to delineate parameters.\r\n",
    "You can use quotation marks to toggle space delineation.\r\n",
    "You can connect multiple times from the same computer.\r\n",
    "You can direct commands to a parser by prefixing the parser name or number.\r\n",
    "COMMANDS:\r\n",
    "help                                        Show this display.\r\n",
    "help <ParserName>                           Show help on a particular parser.\r\n",
    "help <CommandName>                          Show help on a particular command.\r\n",
    "quit                                        Disconnects from the server.\r\n",
    "[<ParserName>]   <Command> [<Parameters>]   Execute a command\r\n",
    "[<ParserNumber>] <Command> [<Parameters>]   Execute a command\r\n",
};

void SendEntry(TransportInterface& transport, PlayerID user, const char* prefix,
               const CommandEntry& entry) {
  if (entry.parameterCount == VARIABLE_PARAMETER_COUNT) {
    transport.SendText(user, "%s(Variable parms): %s %s\r\n", prefix, entry.name, entry.help);
  } else {
    transport.SendText(user, "%s(%i parms): %s %s\r\n", prefix, entry.parameterCount, entry.name,
                       entry.help);
  }
}

}  // namespace

bool ConsoleServer::SetTransport(TransportInterface* transport, uint16_t port) {
  if (transport == nullptr) return false;
  if (transport_ != nullptr) {
    RemoveCommandParser(transport_->GetOwnCommandParser());
    transport_->Shutdown();
  }
  transport_ = transport;
  const bool started = transport->Start(port, true);
  for (CommandParserInterface* parser : parsers_) parser->SetActiveTransport(transport);
  AddCommandParser(transport->GetOwnCommandParser());
  return started;
}

void ConsoleServer::AddCommandParser(CommandParserInterface* parser) {
  if (parser == nullptr || std::ranges::find(parsers_, parser) != parsers_.end()) return;
  if (ParserNamed(parser->GetParserName()) != nullptr) {
    assert(!"two console parsers share a name");
    return;
  }
  parsers_.push_back(parser);
  if (transport_ != nullptr) parser->SetActiveTransport(transport_);
}

void ConsoleServer::RemoveCommandParser(CommandParserInterface* parser) {
  const auto found = std::ranges::find(parsers_, parser);
  if (parser == nullptr || found == parsers_.end()) return;
  *found = parsers_.back();
  parsers_.pop_back();
}

void ConsoleServer::SendParserList(PlayerID user) {
  transport_->SendText(user, "INSTALLED PARSERS:\r\n");
  for (size_t index = 0; index < parsers_.size(); ++index) {
    transport_->SendText(user, "%i. %s\r\n", static_cast<int>(index) + 1,
                         parsers_[index]->GetParserName());
  }
}

CommandParserInterface* ConsoleServer::ParserNamed(const char* name) const {
  for (CommandParserInterface* parser : parsers_) {
    if (strcasecmp(parser->GetParserName(), name) == 0) return parser;
  }
  return nullptr;
}

void ConsoleServer::ProcessInput() {
  Packet* packet = transport_->Receive();
  const PlayerID joined = transport_->PollNewConnection();
  if (joined != UNASSIGNED_PLAYER_ID) {
    for (CommandParserInterface* parser : parsers_) parser->OnConsoleConnect(joined, transport_);
    transport_->SendText(joined,
                         "Connected to remote command console.\r\nType 'help' for help.\r\n");
    SendParserList(joined);
  }
  const PlayerID left = transport_->PollLostConnection();
  if (left != UNASSIGNED_PLAYER_ID) {
    for (CommandParserInterface* parser : parsers_) parser->OnConsoleDisconnect(left, transport_);
  }
  while (packet != nullptr) {
    HandleLine(*packet);
    transport_->DeallocatePacket(packet);
    packet = transport_->Receive();
  }
}

void ConsoleServer::HandleLine(Packet& packet) {
  const PlayerID user = packet.senderId;
  // A line need not end in a NUL within its length, so both the untouched copy and the one that
  // is split are made here, bounded by the length.
  char lineCopy[kConsoleTextCapacity + 1];
  const size_t length = std::min<size_t>(packet.byteLength, kConsoleTextCapacity);
  std::memcpy(lineCopy, packet.bytes, length);
  lineCopy[length] = '\0';
  char words[sizeof lineCopy];
  std::memcpy(words, lineCopy, sizeof words);

  char* parameters[kParameterListLength];
  unsigned count = 0;
  CommandParserInterface::ParseConsoleString(words, ' ', kToggle, &count, parameters,
                                             kParameterListLength);
  if (count == 0) return;

  if (strcasecmp(parameters[0], "help") == 0 && count <= 2) {
    if (count == 1) {
      SendInstructions(user);
    } else {
      SendHelpTopic(user, parameters[1]);
    }
    return;
  }
  if (strcasecmp(parameters[0], "quit") == 0 && count == 1) {
    transport_->SendText(user, "Goodbye!");
    transport_->CloseConnection(user);
    return;
  }

  bool found = false;
  bool named = false;
  if (count >= 2) {
    CommandParserInterface* target = nullptr;
    if (std::isdigit(static_cast<unsigned char>(parameters[0][0]))) {
      const unsigned index = static_cast<unsigned>(atoi(parameters[0]) - 1);
      if (index >= parsers_.size()) {
        transport_->SendText(user, "Invalid index.\r\n");
        if (!parsers_.empty()) transport_->SendText(user, kUnknownCommand);
        return;
      }
      target = parsers_[index];
    } else {
      target = ParserNamed(parameters[0]);
    }
    if (target != nullptr) {
      named = true;
      found = RunOnParser(*target, parameters[1], count - 2, parameters + 2, user, lineCopy);
    }
  }
  if (!named) {
    // Every parser that knows the command runs it.
    for (size_t index = 0; index < parsers_.size(); ++index) {
      found |=
          RunOnParser(*parsers_[index], parameters[0], count - 1, parameters + 1, user, lineCopy);
    }
  }
  if (!found && !parsers_.empty()) transport_->SendText(user, kUnknownCommand);
}

bool ConsoleServer::RunOnParser(CommandParserInterface& parser, const char* command,
                                unsigned numParameters, char** parameters, PlayerID user,
                                const char* lineCopy) {
  CommandEntry entry;
  if (!parser.FindCommand(command, &entry)) return false;
  if (entry.parameterCount == VARIABLE_PARAMETER_COUNT || entry.parameterCount == numParameters) {
    parser.ExecuteCommand(entry.name, numParameters, parameters, transport_, user, lineCopy);
  } else {
    SendEntry(*transport_, user, "Invalid parameter count.\r\n", entry);
  }
  return true;
}

void ConsoleServer::SendInstructions(PlayerID user) {
  for (const char* line : kInstructions) transport_->SendText(user, "%s", line);
  SendParserList(user);
}

void ConsoleServer::SendHelpTopic(PlayerID user, const char* topic) {
  if (CommandParserInterface* parser = ParserNamed(topic)) {
    parser->SendParserHelp(transport_, user);
    transport_->SendText(user, "COMMAND LIST:\r\n");
    parser->SendCommandNames(transport_, user);
    transport_->SendText(user, "\r\n");
    return;
  }
  for (CommandParserInterface* parser : parsers_) {
    CommandEntry entry;
    if (parser->FindCommand(topic, &entry)) {
      SendEntry(*transport_, user, "", entry);
      return;
    }
  }
  transport_->SendText(user, "Unknown help topic: %s.\r\n", topic);
}

ConsoleServer* CreateConsoleServer() { return new ConsoleServer; }

void DestroyConsoleServer(ConsoleServer* server) { delete server; }
