#include "support/server/query_client.h"

#include "support/base/wait_until.h"

namespace {

constexpr size_t kHeaderLength = 11;

}  // namespace

std::string WithLength16(std::string_view text) {
  std::string out;
  out += static_cast<char>(text.size() & 0xFF);
  out += static_cast<char>(text.size() >> 8);
  out += text;
  return out;
}

QueryClient::QueryClient(uint16_t serverPort, const char* localAddress)
    : socket_(localAddress), server_(MakePlayerID("127.0.0.1", serverPort)) {}

QueryClient::Bytes QueryClient::Header(char opcode) const {
  Bytes header{'V', 'E', 'L', 'K', 127, 0, 0, 1};
  header.push_back(static_cast<uint8_t>(server_.port & 0xFF));
  header.push_back(static_cast<uint8_t>(server_.port >> 8));
  header.push_back(static_cast<uint8_t>(opcode));
  return header;
}

void QueryClient::Send(const Bytes& datagram) const { socket_.SendTo(server_, datagram); }

std::optional<QueryClient::Bytes> QueryClient::Receive(std::chrono::milliseconds limit) const {
  std::optional<Bytes> reply;
  (void)WaitUntil([&] { return (reply = socket_.Receive()).has_value(); }, limit);
  return reply;
}

std::optional<QueryClient::Bytes> QueryClient::Ask(char opcode, std::string_view payload) const {
  Bytes request = Header(opcode);
  request.insert(request.end(), payload.begin(), payload.end());
  std::optional<Bytes> reply;
  (void)WaitUntil([&] {
    Send(request);
    return (reply = Receive(std::chrono::milliseconds(100))).has_value();
  });
  return reply;
}

std::vector<std::string> QueryClient::RunRcon(std::string_view password, std::string_view command,
                                              std::chrono::milliseconds quiet) const {
  Bytes request = Header('x');
  const std::string payload = WithLength16(password) + WithLength16(command);
  request.insert(request.end(), payload.begin(), payload.end());
  Send(request);
  std::vector<std::string> lines;
  while (const std::optional<Bytes> reply = Receive(quiet)) {
    if (reply->size() < kHeaderLength + 2) continue;
    const size_t length = (*reply)[kHeaderLength] | (*reply)[kHeaderLength + 1] << 8;
    lines.emplace_back(reply->begin() + kHeaderLength + 2,
                       reply->begin() + std::min(reply->size(), kHeaderLength + 2 + length));
  }
  return lines;
}
