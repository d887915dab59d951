// The tables that plug-ins receive, filled with the server's functions; every other slot is null.
// The service functions reach the game through the manager that `Plugins()` gives.
#pragma once

#include "server/plugins/plugin_manager.h"

void FillPluginTables(PluginTables& tables);
