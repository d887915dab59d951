// Speaks to a server's query port as a browser or a remote administrator would. One thread at a
// time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/net/udp_socket.h"

class QueryClient {
 public:
  using Bytes = std::vector<uint8_t>;

  explicit QueryClient(uint16_t serverPort, const char* localAddress = "127.0.0.1");

  // The header that starts a request with `opcode`: the magic, the server's address and port.
  Bytes Header(char opcode) const;
  void Send(const Bytes& datagram) const;
  // The next reply, or nothing within the limit.
  std::optional<Bytes> Receive(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  // Sends `Header(opcode)` and `payload` until a reply comes, since the server drops queries
  // between gamemodes.
  std::optional<Bytes> Ask(char opcode, std::string_view payload = {}) const;

  // Runs a remote console line and gives the lines of its output that arrive within `quiet` of
  // each other.
  std::vector<std::string> RunRcon(
      std::string_view password, std::string_view command,
      std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) const;

 private:
  UdpSocket socket_;
  PlayerID server_;
};

// Little-endian, as the query port counts.
std::string WithLength16(std::string_view text);
