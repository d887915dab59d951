// Two peers on loopback for the loggers' tests: `Start` attaches a logger to the client and has it
// connect; `Pump` drains both until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include "net/peer/net_peer.h"
#include "net/peer/plugin_interface.h"
#include "support/base/wait_until.h"
#include "support/net/free_port.h"

struct LoggedPeers {
  ~LoggedPeers() {
    if (logger) client.RemovePlugin(logger);
  }

  void Start(PluginInterface& clientLogger) {
    // A spare slot: taking a server's last slot is refused when the same address took a new slot
    // less than half a minute before, anywhere in the process, as an earlier test may have.
    ASSERT_TRUE(server.Initialize(2, serverPort, 1, "127.0.0.1"));
    server.SetMaximumIncomingConnections(1);
    ASSERT_TRUE(client.Initialize(1, 0, 1, "127.0.0.1"));
    logger = &clientLogger;
    client.AddPlugin(logger);
    ASSERT_TRUE(client.Connect("127.0.0.1", serverPort, nullptr, 0));
  }

  template <typename Condition>
  bool Pump(Condition&& isDone) {
    return WaitUntil([&] {
      while (Packet* packet = client.PopPacket()) client.FreePacket(packet);
      while (Packet* packet = server.PopPacket()) server.FreePacket(packet);
      return isDone();
    });
  }

  const uint16_t serverPort = FreePort();
  NetPeer server;
  NetPeer client;
  PluginInterface* logger = nullptr;
};
