// A console parser that mirrors 38 methods of a peer as commands, so that an administrator on the
// console can start, stop, inspect and tune it. Parameters are converted from text to the
// method's types and the result comes back as one standard result line.
//
// Runs on the console server's thread; the peer guards itself.
#pragma once

#include "net/peer/net_peer_interface.h"
#include "net_extensions/console/command_parser_interface.h"

class PeerCommandParser : public CommandParserInterface {
 public:
  PeerCommandParser();

  // Not owned. Until it is set, commands do nothing.
  void SetNetPeerInterface(NetPeerInterface* peer) { peer_ = peer; }

  const char* GetParserName() const override { return "Peer"; }
  void SendParserHelp(TransportInterface* transport, PlayerID user) override;
  // The console server has already matched the parameter count with the registry.
  bool ExecuteCommand(const char* command, unsigned numParameters, char** parameterList,
                      TransportInterface* transport, PlayerID user, const char* lineCopy) override;

 private:
  NetPeerInterface* peer_ = nullptr;
};

PeerCommandParser* CreatePeerCommandParser();
void DestroyPeerCommandParser(PeerCommandParser* parser);
