// Creates and destroys peers for callers that hold only their interfaces. The host must outlive
// its peer. Destroying null does nothing.
#pragma once

#include "net/net_host.h"
#include "net/peer/net_client_interface.h"
#include "net/peer/net_peer_interface.h"
#include "net/peer/net_server_interface.h"

NetPeerInterface* CreateNetPeer(NetHost& host = NetHost::Default());
void DestroyNetPeer(NetPeerInterface* peer);

NetServerInterface* CreateNetServer(NetHost& host = NetHost::Default());
void DestroyNetServer(NetServerInterface* server);

NetClientInterface* CreateNetClient(NetHost& host = NetHost::Default());
void DestroyNetClient(NetClientInterface* client);
