// Loads the operator's plug-ins at start, before the game exists; tells them of every script that
// is loaded or released, gives them every tick, and unloads them at shutdown. The process has one
// manager at a time, which `Plugins()` gives. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/plugins/plugin_game_link.h"
#include "server/plugins/velk_plugin.h"

// A handle of the dynamic loader, closed with the object.
struct SharedObjectCloser {
  void operator()(void* handle) const;
};
using SharedObject = std::unique_ptr<void, SharedObjectCloser>;

// One loaded plug-in. An entry point is null when the plug-in lacks it or did not ask for it.
struct PluginRecord {
  SharedObject handle;
  uint32_t flags = 0;  // What `Supports` returned.
  PluginLoad* load = nullptr;
  PluginUnload* unload = nullptr;
  PluginSupports* supports = nullptr;
  PluginProcessTick* processTick = nullptr;
  PluginAmxLoad* amxLoad = nullptr;
  PluginAmxUnload* amxUnload = nullptr;
};

// The two tables that plug-ins receive, the script machine's right after the services.
struct PluginTables {
  PluginServiceTable services;
  ScriptApiTable scriptApi;
};
static_assert(offsetof(PluginTables, scriptApi) == sizeof(PluginServiceTable));

class PluginManager {
 public:
  // How one load went. `openError` is the loader's reason, when the file itself did not open.
  struct LoadResult {
    bool loaded = false;
    std::string openError;
  };

  PluginManager();
  // Unloads the plug-ins in the order of their loading, and closes each right after its `Unload`.
  ~PluginManager();

  PluginManager(const PluginManager&) = delete;
  PluginManager& operator=(const PluginManager&) = delete;

  // Loads each name of the setting `plugins`, as it stands, from `folder`, and logs how it went.
  void LoadPlugins(std::string_view folder);
  // Loads every file of the folder whose name ends in ".so", in the order of their names.
  void LoadPluginsInDirectory(std::string_view folder);
  // Keeps the plug-in when its `Load` agrees. Logs why a plug-in that opened was refused.
  LoadResult TryLoadPlugin(const std::string& path);
  bool LoadPlugin(const std::string& path) { return TryLoadPlugin(path).loaded; }

  // In load order, to each plug-in that asked for the call.
  void CallAmxLoad(ScriptMachine* machine);
  void CallAmxUnload(ScriptMachine* machine);
  void CallProcessTick();

  int GetPluginCount() const { return static_cast<int>(plugins_.size()); }
  // Null outside 0 to the count - 1.
  const PluginRecord* GetPlugin(int index) const;

  // The game that the service table reaches; null while there is none.
  void AttachGame(PluginGameLink* game) { game_ = game; }
  PluginGameLink* Game() const { return game_; }

  // What `Load` receives.
  PluginServiceTable* Services() { return &tables_.services; }

 private:
  // First, so that the object's address is the table's.
  PluginTables tables_{};
  std::vector<PluginRecord> plugins_;
  PluginGameLink* game_ = nullptr;
};

PluginManager& Plugins();
// False before the manager is made and after it is gone.
bool PluginsExist();
