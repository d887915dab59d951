#include "net_extensions/console/command_parser_interface.h"

#include <strings.h>

#include <cstring>

#include "base/resolver.h"

int CommandParserInterface::CompareName(const char* const& name, const CommandEntry& entry) {
  return strcasecmp(name, entry.name);
}

bool CommandParserInterface::FindCommand(const char* command, CommandEntry* out) const {
  if (command == nullptr) return false;
  const CommandEntry* entry = commands_.Lookup(command);
  if (entry == nullptr) return false;
  if (out != nullptr) *out = *entry;
  return true;
}

void CommandParserInterface::SendCommandNames(TransportInterface* transport, PlayerID user) const {
  if (commands_.IsEmpty()) {
    transport->SendText(user, "No registered commands\r\n");
    return;
  }
  for (size_t index = 0; index < commands_.Size(); ++index) {
    transport->SendText(user, "%s", commands_[index].name);
    if (index + 1 < commands_.Size()) transport->SendText(user, ", ");
  }
  transport->SendText(user, "\r\n");
}

void CommandParserInterface::AddCommand(uint8_t parameterCount, const char* command,
                                        const char* help) {
  commands_.Insert(command, CommandEntry{command, help, parameterCount});
}

void CommandParserInterface::ReportResult(bool result, const char* command,
                                          TransportInterface* transport, PlayerID user) const {
  transport->SendText(user, result ? "%s returned true.\r\n" : "%s returned false.\r\n", command);
}

void CommandParserInterface::ReportResult(const char* result, const char* command,
                                          TransportInterface* transport, PlayerID user) const {
  transport->SendText(user, "%s returned %s.\r\n", command, result);
}

void CommandParserInterface::ReportResult(PlayerID result, const char* command,
                                          TransportInterface* transport, PlayerID user) const {
  // Operators type addresses back as the signed stored value, so it is shown beside the dots.
  transport->SendText(user, "%s returned %s %i:%i\r\n", command,
                      FormatDottedAddress(result.binaryAddress).c_str(),
                      static_cast<int>(result.binaryAddress), result.port);
}

void CommandParserInterface::ReportResult(int result, const char* command,
                                          TransportInterface* transport, PlayerID user) const {
  transport->SendText(user, "%s returned %i.\r\n", command, result);
}

void CommandParserInterface::ReportResult(const char* command, TransportInterface* transport,
                                          PlayerID user) const {
  transport->SendText(user, "Successfully called %s.\r\n", command);
}

void CommandParserInterface::ParseConsoleString(char* text, char delimiter, unsigned char toggle,
                                                unsigned* count, char** list,
                                                unsigned parameterListLength) {
  unsigned found = 0;
  if (text != nullptr) {
    const size_t length = strlen(text);
    bool splitting = true;
    for (size_t index = 0; index < length; ++index) {
      const char c = text[index];
      if (static_cast<unsigned char>(c) == toggle) {
        text[index] = '\0';
        splitting = !splitting;
      } else if ((c == delimiter && splitting) || c == '\n' || c == '\r') {
        text[index] = '\0';
      }
    }
    for (size_t index = 0; index < length; ++index) {
      if (text[index] == '\0') continue;
      if (found + 1 < parameterListLength) list[found++] = text + index;
      while (index < length && text[index] != '\0') ++index;
    }
  }
  if (parameterListLength > 0) list[found] = nullptr;
  *count = found;
}

PlayerID CommandParserInterface::MakePlayerID(int address, int port) {
  return {static_cast<uint32_t>(address), static_cast<uint16_t>(port)};
}
