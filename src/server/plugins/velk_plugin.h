// The one header that a plug-in includes: the entry points that the server looks up by name, the
// two tables of services that `Load` receives, and a way to call the network server by the number
// of its slot. A plug-in is a binary built apart from the server, so every slot number and calling
// form here is fixed: a slot may be filled, never moved. Every call into a plug-in, and every call
// that it makes through these tables, happens on the server's main thread. It needs the server's
// src folder on the include path, and nothing to link.
//
//   bool Load(PluginServiceTable* services) {
//     g_services = services;
//     services->Log("  My plug-in is ready.");
//     return true;
//   }
//   uint32_t Supports() { return PluginInterfaceVersion | PluginSupportsScripts; }
//   int AmxLoad(ScriptMachine* machine) {
//     return g_services->scriptApi->vm_Register(machine, kNatives, -1);
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "net/wire/player_id.h"
#include "vm/machine_types.h"

// What `Supports` returns: the interface version that the plug-in needs in the low 16 bits, and the
// calls it wants besides `Load` and `Unload`.
inline constexpr uint32_t PluginInterfaceVersion = 0x220;  // The newest that the server has.
inline constexpr uint32_t PluginVersionMask = 0xFFFF;
inline constexpr uint32_t PluginSupportsScripts = 0x10000;  // `AmxLoad` and `AmxUnload`.
inline constexpr uint32_t PluginSupportsTick = 0x20000;     // `ProcessTick`.

// The script machine's functions, with their meaning in "vm/machine.h". Slots 0 to 2 and 40 to 43
// stay null.
struct ScriptApiTable {
  void* reserved0[3];
  int (*vm_Allot)(ScriptMachine* machine, int count, cell* address, cell** cells);  // 3
  int (*vm_Callback)(ScriptMachine* machine, cell index, cell* result, cell* params);
  int (*vm_Teardown)(ScriptMachine* machine);
  int (*vm_Clone)(ScriptMachine* target, ScriptMachine* source, void* data);
  int (*vm_Exec)(ScriptMachine* machine, cell* result, int index);  // 7
  int (*vm_LookupNative)(ScriptMachine* machine, const char* name, int* index);
  int (*vm_LookupPublic)(ScriptMachine* machine, const char* name, int* index);
  int (*vm_LookupPubVar)(ScriptMachine* machine, const char* name, cell* address);  // 10
  int (*vm_FindTagId)(ScriptMachine* machine, cell id, char* name);
  int (*vm_HeaderFlags)(ScriptMachine* machine, uint16_t* flags);
  int (*vm_GetAddr)(ScriptMachine* machine, cell address, cell** cells);
  int (*vm_GetNative)(ScriptMachine* machine, int index, char* name);
  int (*vm_GetPublic)(ScriptMachine* machine, int index, char* name);  // 15
  int (*vm_GetPubVar)(ScriptMachine* machine, int index, char* name, cell* address);
  int (*vm_ReadString)(char* destination, const cell* string, int wide, size_t size);
  int (*vm_GetTag)(ScriptMachine* machine, int index, char* name, cell* id);
  int (*vm_GetUserData)(ScriptMachine* machine, cell tag, void** value);
  int (*vm_Init)(ScriptMachine* machine, void* block);  // 20
  int (*vm_CompileJit)(ScriptMachine* machine, void* relocations, void* nativeCode);
  int (*vm_MemorySizes)(ScriptMachine* machine, int* codeSize, int* dataSize,
                        int* stackAndHeapSize);
  int (*vm_NameLength)(ScriptMachine* machine, int* length);
  ScriptNativeEntry* (*vm_MakeNativeEntry)(const char* name, ScriptNative function);
  int (*vm_NumNatives)(ScriptMachine* machine, int* count);  // 25
  int (*vm_CountPublics)(ScriptMachine* machine, int* count);
  int (*vm_NumPubVars)(ScriptMachine* machine, int* count);
  int (*vm_NumTags)(ScriptMachine* machine, int* count);
  int (*vm_PushValue)(ScriptMachine* machine, cell value);
  int (*vm_PushArray)(ScriptMachine* machine, cell* address, cell** cells, const cell* source,
                      int count);  // 30
  int (*vm_PushString)(ScriptMachine* machine, cell* address, cell** cells, const char* text,
                       int packed, int wide);
  int (*vm_RaiseError)(ScriptMachine* machine, int code);
  int (*vm_Register)(ScriptMachine* machine, const ScriptNativeEntry* list, int count);
  int (*vm_HeapRewind)(ScriptMachine* machine, cell address);
  int (*vm_SetCallback)(ScriptMachine* machine, ScriptNativeDispatcher dispatcher);  // 35
  int (*vm_SetDebugHook)(ScriptMachine* machine, ScriptDebugHook hook);
  int (*vm_SetString)(cell* destination, const char* text, int packed, int wide, size_t size);
  int (*vm_SetUserData)(ScriptMachine* machine, cell tag, void* value);
  int (*vm_StrLen)(const cell* string, int* length);  // 39
  void* reserved40[4];
};

// Opaque to plug-ins: they may keep and compare these, never look inside.
class GameServer;
class ConsoleVariableStore;
// Reached by slot number, with `CallNetServer` below; `PlayerID` is how it names a system.
class NetServerInterface;

// What `Load` receives. Slots that are not named here stay null, so a plug-in can test a slot
// before it calls it. While `Load` runs there is no game yet: `GetGameServer` and `GetNetServer`
// give null and the four calls into scripts give 0; ask again from `AmxLoad` or `ProcessTick`.
struct PluginServiceTable {
  // Slot 0: writes one line to the server's log, printf-style.
  void (*Log)(const char* format, ...);
  void* reserved1[15];
  // Slot 16.
  ScriptApiTable* scriptApi;
  // Slot 17: runs the public, without arguments, in each filterscript in turn: 0 at the first that
  // returns 0, else the last result, and 0 when none has it.
  int (*RunFilterScriptPublic)(const char* name);
  // Slot 18: runs the public in the gamemode; 0 without one or without the public.
  int (*RunGameModePublic)(const char* name);
  void* reserved19[206];
  // Slot 225.
  GameServer* (*GetGameServer)();
  NetServerInterface* (*GetNetServer)();
  // Slot 227: loads a filterscript from an image, which must be as long as its header says, as if
  // it were the file "name"; 1 when it runs.
  int (*LoadFilterScriptImage)(const char* name, const void* image);
  ConsoleVariableStore* (*GetConsole)();
  // Slot 229: 1 when a filterscript of that name was unloaded.
  int (*UnloadFilterScriptByName)(const char* name);
  void* reserved230[26];
};

// A pointer is a slot: 4 bytes in the 32-bit build, where these offsets bind.
static_assert(sizeof(ScriptApiTable) == 44 * sizeof(void*));
static_assert(offsetof(ScriptApiTable, vm_Allot) == 3 * sizeof(void*));
static_assert(offsetof(ScriptApiTable, vm_LookupPubVar) == 10 * sizeof(void*));
static_assert(offsetof(ScriptApiTable, vm_Init) == 20 * sizeof(void*));
static_assert(offsetof(ScriptApiTable, vm_PushArray) == 30 * sizeof(void*));
static_assert(offsetof(ScriptApiTable, vm_StrLen) == 39 * sizeof(void*));
static_assert(sizeof(PluginServiceTable) == 256 * sizeof(void*));
static_assert(offsetof(PluginServiceTable, scriptApi) == 16 * sizeof(void*));
static_assert(offsetof(PluginServiceTable, RunGameModePublic) == 18 * sizeof(void*));
static_assert(offsetof(PluginServiceTable, GetGameServer) == 225 * sizeof(void*));
static_assert(offsetof(PluginServiceTable, UnloadFilterScriptByName) == 229 * sizeof(void*));
static_assert(sizeof(void*) != 4 ||
              (sizeof(ScriptApiTable) == 176 && sizeof(PluginServiceTable) == 1024));

// The entry points, looked up by these names. `Load` and `Supports` are required; the server calls
// `AmxLoad`, `AmxUnload` and `ProcessTick` only when `Supports` asks for them.
extern "C" {
// True keeps the plug-in. After false nothing else of it is called, `Unload` included.
[[gnu::visibility("default")]] bool Load(PluginServiceTable* services);
// Once, at shutdown, in the order in which the plug-ins were loaded.
[[gnu::visibility("default")]] void Unload();
[[gnu::visibility("default")]] uint32_t Supports();
// A script has been loaded, and the server's natives bound: the place to register more. The
// result is ignored.
[[gnu::visibility("default")]] int AmxLoad(ScriptMachine* machine);
// The script is about to be released; its image is still there.
[[gnu::visibility("default")]] int AmxUnload(ScriptMachine* machine);
// Once per server tick, also between gamemodes.
[[gnu::visibility("default")]] void ProcessTick();
}

using PluginLoad = decltype(Load);
using PluginUnload = decltype(Unload);
using PluginSupports = decltype(Supports);
using PluginAmxLoad = decltype(AmxLoad);
using PluginAmxUnload = decltype(AmxUnload);
using PluginProcessTick = decltype(ProcessTick);

// The slots of the network server's table of operations, in their fixed order, named after the
// operations of `NetServerInterface`. Slots 0 and 1 are its destructor.
enum class NetServerSlot : int {
  StartListening = 2,
  InitializeSecurity,
  DisableSecurity,
  SetIncomingPassword,
  HasIncomingPassword,
  Disconnect,
  SendBytes,
  SendStream,
  SendStreamNow,  // 10
  PopPacket,
  DisconnectPlayer,
  FreePacket,
  SetMaximumIncomingConnections,
  GetMaximumIncomingConnections,
  GetConnectionCount,
  CopyPlayerAddress,
  Ping,
  GetAveragePing,
  GetLastPing,  // 20
  GetLowestPing,
  EnableOccasionalPing,
  DisableOccasionalPing,
  IsActive,
  GetSharedSeed,
  EnableSharedSeed,
  DisableSharedSeed,
  CreateCompressionLayer,
  DestroyCompressionLayer,
  RegisterRpc,  // 30
  RegisterMemberRpc,
  UnregisterRpc,
  SendRpc,
  SendRpcStream,
  SendRpcWithoutReply,
  SendRpcNow,
  GetConnectionRecord,
  SetFrequencyCounting,
  CopyFrequencyTable,
  GetOutgoingCompressionRatio,  // 40
  GetIncomingCompressionRatio,
  AddPlugin,
  RemovePlugin,
  GetOwnStaticData,
  SetOwnStaticData,
  SetRelayStaticData,
  SendStaticDataTo,
  SetOfflinePingResponse,
  GetStaticData,
  SetStaticData,  // 50
  BuildStaticDataNotice,
  GetNumberOfAddresses,
  GetLocalIP,
  GetInternalID,
  RequeuePacket,
  SetRouter,
  ClearRouter,
  GetIndexFromPlayerID,
  GetPlayerIDFromIndex,
  GetPlayerIDOfSlot,  // 60
  AddToBanList,
  RemoveFromBanList,
  ClearBanList,
  IsBanned,
  HasActiveConnection,
  SetTimeoutTime,
  SetMTUSize,
  GetMTUSize,
  AdvertiseSystem,
  CollectStatistics,  // 70
  RemoteTimeToLocal,
  ApplyNetworkSimulator,
  IsNetworkSimulatorActive,
  Count
};
static_assert(static_cast<int>(NetServerSlot::Count) == 74);

// Calls an operation of the network server by its slot, with the operation's own parameter list
// as `Signature`, as the server's compiler would: the object is the hidden first argument.
//
//   const uint16_t players =
//       CallNetServer<uint16_t()>(server, NetServerSlot::GetConnectionCount);
template <typename Signature>
struct NetServerOperation;

template <typename Result, typename... Parameters>
struct NetServerOperation<Result(Parameters...)> {
  using Entry = Result (*)(NetServerInterface* server, Parameters... arguments);

  static Result Call(NetServerInterface* server, NetServerSlot slot, Parameters... arguments) {
    const Entry* table = *reinterpret_cast<const Entry* const*>(server);
    return table[static_cast<int>(slot)](server, arguments...);
  }
};

template <typename Signature, typename... Arguments>
auto CallNetServer(NetServerInterface* server, NetServerSlot slot, Arguments&&... arguments) {
  return NetServerOperation<Signature>::Call(server, slot, static_cast<Arguments&&>(arguments)...);
}
