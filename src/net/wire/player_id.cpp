#include "net/wire/player_id.h"

#include <arpa/inet.h>

#include "base/resolver.h"

std::string PlayerID::FormatAddress(bool withPort) const {
  std::string text = FormatDottedAddress(binaryAddress);
  if (withPort) text.append(":").append(std::to_string(port));
  return text;
}

void PlayerID::SetAddressFromText(const char* dotted) {
  in_addr address{};
  binaryAddress = dotted && inet_aton(dotted, &address) != 0 ? address.s_addr : INADDR_NONE;
}

PlayerID MakePlayerID(const char* dotted, uint16_t port) {
  PlayerID id{.port = port};
  id.SetAddressFromText(dotted);
  return id;
}
