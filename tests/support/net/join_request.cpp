#include "support/net/join_request.h"

#include <cstdio>

#include "net/wire/client_constants.h"

std::string JoinRequest::KeyOfSerial(uint64_t serial) {
  char key[32];
  std::snprintf(key, sizeof key, "%llX",
                static_cast<unsigned long long>(serial * kClientKeyModulus));
  return key;
}

JoinRequest JoinRequest::ForPlayer(uint32_t startupValue, std::string name) {
  JoinRequest join;
  join.versionMarker = kPlayerVersionMarker;
  join.name = std::move(name);
  join.response = startupValue ^ kPlayerResponseMask;
  join.key = KeyOfSerial(0xABCDEF);
  return join;
}

JoinRequest JoinRequest::ForBot(uint32_t startupValue, std::string name) {
  JoinRequest join;
  join.isBot = true;
  join.versionMarker = kBotVersionMarker;
  join.name = std::move(name);
  join.response = startupValue ^ kBotResponseMask;
  join.version.reset();
  return join;
}

net::BitStream JoinRequest::Payload() const {
  net::BitStream payload;
  payload.Write(versionMarker);
  payload.Write(modByte);
  payload.Write(static_cast<uint8_t>(name.size()));
  payload.WriteBytes(name);
  payload.Write(response);
  if (isBot) return payload;
  payload.Write(static_cast<uint8_t>(key.size()));
  payload.WriteBytes(key);
  if (version) {
    payload.Write(static_cast<uint8_t>(version->size()));
    payload.WriteBytes(*version);
  }
  return payload;
}
