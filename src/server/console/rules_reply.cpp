/*
 * Builds the whole rules answer in one buffer from the console's table and sends it as a single
 * datagram.
 */
#include "server/console/rules_reply.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "base/byte_order.h"
#include "server/console/variable_store.h"

namespace {

constexpr size_t kMaxFieldLength = 255;

void AppendField(std::vector<uint8_t>& reply, std::string_view text) {
  // The cut keeps the length within the one byte that precedes the text.
  text = text.substr(0, kMaxFieldLength);
  reply.push_back(static_cast<uint8_t>(text.size()));
  reply.insert(reply.end(), text.begin(), text.end());
}

}  // namespace

std::vector<uint8_t> RulesReply(QueryHeader header) {
  std::vector<uint8_t> reply(header.begin(), header.end());
  // The count is known only after the loop, so its two bytes are reserved here, and the first rule
  // starts at offset 13.
  reply.resize(kQueryHeaderLength + sizeof(uint16_t));

  uint16_t count = 0;
  for (const auto& [name, variable] : Console().All()) {
    if (!variable.Has(kVariableRule)) continue;
    AppendField(reply, name);
    // This text is not masked as ShownValue's is, so a secret variable must not be marked as a
    // rule.
    AppendField(reply, variable.ValueText());
    ++count;
  }
  StoreLittleEndian(count, &reply[kQueryHeaderLength]);
  return reply;
}

void WriteRulesReply(int socket, QueryHeader header, PlayerID address) {
  const std::vector<uint8_t> reply = RulesReply(header);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = address.binaryAddress;
  target.sin_port = htons(address.port);
  sendto(socket, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&target),
         sizeof target);
}
