/*
 * Each peer is created with `new` on the caller's host and belongs to the caller until the
 * matching destroy function deletes it.
 */
#include "net/peer/factory.h"

#include "net/peer/net_peer.h"
#include "net/peer/net_server.h"

NetPeerInterface* CreateNetPeer(NetHost& host) { return new NetPeer(host); }
void DestroyNetPeer(NetPeerInterface* peer) { delete peer; }

NetServerInterface* CreateNetServer(NetHost& host) { return new NetServer(host); }
void DestroyNetServer(NetServerInterface* server) { delete server; }
