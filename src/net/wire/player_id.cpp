#include "net/wire/player_id.h"

#include <arpa/inet.h>

std::string PlayerID::FormatAddress(bool withPort) const {
  const in_addr address{binaryAddress};
  char dotted[INET_ADDRSTRLEN];
  std::string text = inet_ntop(AF_INET, &address, dotted, sizeof dotted);
  if (withPort) text.append(":").append(std::to_string(port));
  return text;
}

void PlayerID::SetAddressFromText(const char* dotted) {
  binaryAddress = ParseDottedAddress(dotted).value_or(INADDR_NONE);
}

std::optional<uint32_t> ParseDottedAddress(const char* dotted) {
  in_addr address{};
  if (!dotted || inet_aton(dotted, &address) == 0) return std::nullopt;
  return address.s_addr;
}

PlayerID MakePlayerID(const char* dotted, uint16_t port) {
  PlayerID id{.port = port};
  id.SetAddressFromText(dotted);
  return id;
}
