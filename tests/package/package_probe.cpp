// Asks an installed server, as a browser and as a player would, whether it serves: a query for its
// information, then a join from the test client. Prints what it saw; exits 1 when either fails.
//
//   package_probe <port> <hostname>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/rpc_ids.h"
#include "support/net/game_client.h"
#include "support/net/join_request.h"
#include "support/server/query_client.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: package_probe <port> <hostname>\n");
    return 2;
  }
  const auto port = static_cast<uint16_t>(std::strtoul(argv[1], nullptr, 10));
  const std::string_view hostname = argv[2];

  const QueryClient query(port);
  const std::optional<QueryClient::Bytes> information = query.Ask('i');
  const std::string reply =
      information ? std::string(information->begin(), information->end()) : "";
  if (reply.find(hostname) == std::string::npos) {
    std::printf("query: no information naming \"%s\" came back\n", argv[2]);
    return 1;
  }
  std::printf("query: the information names \"%s\"\n", argv[2]);

  GameClient client(port, "127.0.0.1");
  if (!client.Connect()) {
    std::printf("join: the server refused the connection\n");
    return 1;
  }
  client.SendRpc(JoinRequest::kPlayerRpc,
                 JoinRequest::ForPlayer(client.StartupValue(), "Visitor").Payload());
  if (!client.AwaitRpc(GameSettingsRpc)) {
    std::printf("join: no game settings came for the player\n");
    return 1;
  }
  std::printf("join: admitted as player %u, with the game's settings\n",
              static_cast<unsigned>(client.PlayerIndex()));
  client.SendDisconnectNotice();
  return 0;
}
