#include "net/peer/factory.h"

#include <gtest/gtest.h>

#include "net/peer/net_server.h"
#include "support/net/free_port.h"

namespace {

TEST(Factory, DestroysWhatItCreatedThroughTheInterface) {
  NetServerInterface* const server = CreateNetServer();
  ASSERT_NE(dynamic_cast<NetServer*>(server), nullptr);
  // A running server stops its thread and frees its socket on the way out.
  EXPECT_TRUE(server->StartListening(4, 0, 0, FreePort(), "127.0.0.1"));
  DestroyNetServer(server);

  NetPeerInterface* const peer = CreateNetPeer();
  ASSERT_NE(dynamic_cast<NetPeer*>(peer), nullptr);
  EXPECT_TRUE(peer->Initialize(2, FreePort(), 0, "127.0.0.1"));
  DestroyNetPeer(peer);

  DestroyNetServer(nullptr);
  DestroyNetPeer(nullptr);
}

}  // namespace
