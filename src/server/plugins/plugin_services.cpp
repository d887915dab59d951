/*
 * Fills the script machine's table with the machine's own functions, and the service table with
 * small adapters beside the log function. The adapters that need the game look it up through the
 * manager on each call and keep no pointer to it. That lets a plug-in receive the tables before a
 * game is attached and go on using them after it detaches, with null or 0 as the answer in
 * between.
 */
#include "server/plugins/plugin_services.h"

#include "server/console/variable_store.h"
#include "server/log.h"
#include "vm/machine.h"

namespace {

// Null when no game is attached, or no manager is there to hold one.
PluginGameLink* AttachedGame() { return PluginsExist() ? Plugins().Game() : nullptr; }

// A null name also gives 0, without reaching the game.
int PluginRunFilterScriptPublic(const char* name) {
  PluginGameLink* game = AttachedGame();
  return game && name ? game->CallFilterScriptPublic(name) : 0;
}

int PluginRunGameModePublic(const char* name) {
  PluginGameLink* game = AttachedGame();
  return game && name ? game->CallGameModePublic(name) : 0;
}

GameServer* PluginGetGameServer() {
  PluginGameLink* game = AttachedGame();
  return game ? game->Game() : nullptr;
}

NetServerInterface* PluginGetNetServer() {
  PluginGameLink* game = AttachedGame();
  return game ? game->NetServer() : nullptr;
}

// The tests run left to right, so the game sees the call only with a name and an image; its bool
// becomes the slot's 1 or 0.
int PluginLoadFilterScriptImage(const char* name, const void* image) {
  PluginGameLink* game = AttachedGame();
  return game && name && image && game->LoadFilterScriptFromMemory(name, image) ? 1 : 0;
}

// Unlike its neighbours, this one does not depend on an attached game.
ConsoleVariableStore* PluginGetConsole() { return &Console(); }

int PluginUnloadFilterScriptByName(const char* name) {
  PluginGameLink* game = AttachedGame();
  return game && name && game->UnloadFilterScriptByName(name) ? 1 : 0;
}

}  // namespace

void FillPluginTables(PluginTables& tables) {
  // Sets all slots to null, the reserved ones included, so that a plug-in can test a slot before
  // calling it. It has to come before the assignments, which it would otherwise wipe out.
  tables = {};

  ScriptApiTable& api = tables.scriptApi;
  // The compiler checks each function against the type of its slot, so a changed parameter list
  // stops the build here.
  api.vm_Allot = vm_Allot;
  api.vm_Callback = vm_Callback;
  api.vm_Teardown = vm_Teardown;
  api.vm_Clone = vm_Clone;
  api.vm_Exec = vm_Exec;
  api.vm_LookupNative = vm_LookupNative;
  api.vm_LookupPublic = vm_LookupPublic;
  api.vm_LookupPubVar = vm_LookupPubVar;
  api.vm_FindTagId = vm_FindTagId;
  api.vm_HeaderFlags = vm_HeaderFlags;
  api.vm_GetAddr = vm_GetAddr;
  api.vm_GetNative = vm_GetNative;
  api.vm_GetPublic = vm_GetPublic;
  api.vm_GetPubVar = vm_GetPubVar;
  api.vm_ReadString = vm_ReadString;
  api.vm_GetTag = vm_GetTag;
  api.vm_GetUserData = vm_GetUserData;
  api.vm_Init = vm_Init;
  api.vm_CompileJit = vm_CompileJit;
  api.vm_MemorySizes = vm_MemorySizes;
  api.vm_NameLength = vm_NameLength;
  api.vm_MakeNativeEntry = vm_MakeNativeEntry;
  api.vm_NumNatives = vm_NumNatives;
  api.vm_CountPublics = vm_CountPublics;
  api.vm_NumPubVars = vm_NumPubVars;
  api.vm_NumTags = vm_NumTags;
  api.vm_PushValue = vm_PushValue;
  api.vm_PushArray = vm_PushArray;
  api.vm_PushString = vm_PushString;
  api.vm_RaiseError = vm_RaiseError;
  api.vm_Register = vm_Register;
  api.vm_HeapRewind = vm_HeapRewind;
  api.vm_SetCallback = vm_SetCallback;
  api.vm_SetDebugHook = vm_SetDebugHook;
  api.vm_SetString = vm_SetString;
  api.vm_SetUserData = vm_SetUserData;
  api.vm_StrLen = vm_StrLen;

  PluginServiceTable& services = tables.services;
  services.Log = ServerLog;
  // This points into the same PluginTables object, so the tables must stay where they are: a copy
  // would still refer to the first one's script table.
  services.scriptApi = &api;
  services.RunFilterScriptPublic = PluginRunFilterScriptPublic;
  services.RunGameModePublic = PluginRunGameModePublic;
  services.GetGameServer = PluginGetGameServer;
  services.GetNetServer = PluginGetNetServer;
  services.LoadFilterScriptImage = PluginLoadFilterScriptImage;
  services.GetConsole = PluginGetConsole;
  services.UnloadFilterScriptByName = PluginUnloadFilterScriptByName;
}
