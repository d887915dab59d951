// Requests and replies of the query port, spelled out byte by byte for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "server/console/rules_reply.h"

using Datagram = std::vector<uint8_t>;

// The magic, an address and a port as a browser chooses them, and the opcode.
inline std::string Header(char opcode) {
  using namespace std::string_literals;
  return "VELK\x7F\x00\x00\x01\x61\x1E"s + opcode;
}

inline QueryHeader HeaderOf(const std::string& request) {
  return AsBytes(request).first<kQueryHeaderLength>();
}

inline void Append(Datagram& datagram, std::string_view text) {
  datagram.insert(datagram.end(), text.begin(), text.end());
}

// The header of `opcode`, then `body`.
inline Datagram Reply(char opcode, std::initializer_list<uint8_t> body = {}) {
  Datagram reply;
  Append(reply, Header(opcode));
  reply.insert(reply.end(), body);
  return reply;
}
