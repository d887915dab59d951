#include "net_extensions/topology/factory.h"

#include "net_extensions/topology/connection_graph.h"
#include "net_extensions/topology/router.h"

Router* CreateRouter() { return new Router; }
void DestroyRouter(Router* router) { delete router; }

ConnectionGraph* CreateConnectionGraph() { return new ConnectionGraph; }
void DestroyConnectionGraph(ConnectionGraph* graph) { delete graph; }
