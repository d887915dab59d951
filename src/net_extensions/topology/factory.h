// Creates and destroys the routing modules for callers that hold only their pointers. Destroying
// null does nothing.
#pragma once

class ConnectionGraph;
class Router;

Router* CreateRouter();
void DestroyRouter(Router* router);

ConnectionGraph* CreateConnectionGraph();
void DestroyConnectionGraph(ConnectionGraph* graph);
