// What the plug-ins' service table reaches of the game while one exists. The game attaches itself
// to the plug-in manager once it is built and detaches before it is torn down; until then, and
// after, the table answers for it with null and 0. Main thread only.
#pragma once

class GameServer;
class NetServerInterface;

class PluginGameLink {
 public:
  virtual GameServer* Game() = 0;
  virtual NetServerInterface* NetServer() = 0;
  // The results of the script hosts' own calls of the same names.
  virtual int CallFilterScriptPublic(const char* name) = 0;
  virtual int CallGameModePublic(const char* name) = 0;
  virtual bool LoadFilterScriptFromMemory(const char* name, const void* image) = 0;
  virtual bool UnloadFilterScriptByName(const char* name) = 0;

 protected:
  ~PluginGameLink() = default;
};
