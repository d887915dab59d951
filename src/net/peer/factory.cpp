#include "net/peer/factory.h"

#include "net/peer/net_client.h"
#include "net/peer/net_peer.h"
#include "net/peer/net_server.h"

// Each interface has a virtual destructor, so deleting through it destroys the whole object. A
// constructor that throws leaves nothing behind: `new` frees the memory before passing it on.

NetPeerInterface* CreateNetPeer(NetHost& host) { return new NetPeer(host); }

void DestroyNetPeer(NetPeerInterface* peer) { delete peer; }

NetServerInterface* CreateNetServer(NetHost& host) { return new NetServer(host); }

void DestroyNetServer(NetServerInterface* server) { delete server; }

NetClientInterface* CreateNetClient(NetHost& host) { return new NetClient(host); }
void DestroyNetClient(NetClientInterface* client) { delete client; }
