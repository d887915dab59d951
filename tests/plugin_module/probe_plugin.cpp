// A plug-in for the tests of the plug-in manager. It is built in several variants, each one a
// shared object of its own (see CMakeLists.txt): they differ in name, in what `Supports` returns,
// in what `Load` answers, and in whether there is a `Load` at all. It reports each call into it
// through the server's log, and gives scripts natives that reach the server through its tables.
#include <cstdint>

#include "server/plugins/velk_plugin.h"

namespace {

PluginServiceTable* g_services = nullptr;
int g_ticks = 0;

ScriptApiTable& Api() { return *g_services->scriptApi; }

cell ArgumentCount(const cell* params) { return params[0] / static_cast<cell>(sizeof(cell)); }

cell ProbeTicks(ScriptMachine*, cell*) { return g_ticks; }

// The network server's answers, by slot number; -1 without a server.
cell ProbeMaxConnections(ScriptMachine*, cell*) {
  NetServerInterface* server = g_services->GetNetServer();
  if (!server) return -1;
  return CallNetServer<uint16_t()>(server, NetServerSlot::GetMaximumIncomingConnections);
}

cell ProbeSetMaxConnections(ScriptMachine*, cell* params) {
  NetServerInterface* server = g_services->GetNetServer();
  if (!server || ArgumentCount(params) < 1) return 0;
  CallNetServer<void(uint16_t)>(server, NetServerSlot::SetMaximumIncomingConnections,
                                static_cast<uint16_t>(params[1]));
  return 1;
}

cell ProbeIsActive(ScriptMachine*, cell*) {
  NetServerInterface* server = g_services->GetNetServer();
  if (!server) return -1;
  return CallNetServer<bool()>(server, NetServerSlot::IsActive) ? 1 : 0;
}

cell ProbeConnectionCount(ScriptMachine*, cell*) {
  NetServerInterface* server = g_services->GetNetServer();
  if (!server) return -1;
  return CallNetServer<uint16_t()>(server, NetServerSlot::GetConnectionCount);
}

// The server's own port, as a round trip of its address: out of one slot and into another.
cell ProbeOwnPort(ScriptMachine*, cell*) {
  NetServerInterface* server = g_services->GetNetServer();
  if (!server) return -1;
  const PlayerID own = CallNetServer<PlayerID()>(server, NetServerSlot::GetInternalID);
  char ip[16];
  uint16_t port = 0;
  CallNetServer<void(PlayerID, char*, uint16_t*)>(server, NetServerSlot::CopyPlayerAddress, own, ip,
                                                  &port);
  return port;
}

// Runs the gamemode's public whose name the script passes, as a plug-in reads a script's string.
cell ProbeGameModePublic(ScriptMachine* machine, cell* params) {
  cell* text = nullptr;
  int length = 0;
  if (ArgumentCount(params) < 1 || Api().vm_GetAddr(machine, params[1], &text) != 0 ||
      Api().vm_StrLen(text, &length) != 0 || length >= 64) {
    return -1;
  }
  char name[64];
  Api().vm_ReadString(name, text, 0, sizeof(name));
  return g_services->RunGameModePublic(name);
}

const ScriptNativeEntry kNatives[] = {
    {"ProbeTicks", ProbeTicks},
    {"ProbeMaxConnections", ProbeMaxConnections},
    {"ProbeSetMaxConnections", ProbeSetMaxConnections},
    {"ProbeIsActive", ProbeIsActive},
    {"ProbeConnectionCount", ProbeConnectionCount},
    {"ProbeOwnPort", ProbeOwnPort},
    {"ProbeGameModePublic", ProbeGameModePublic},
    {nullptr, nullptr},
};

}  // namespace

#ifndef PROBE_WITHOUT_LOAD
bool Load(PluginServiceTable* services) {
  g_services = services;
  services->Log("probe %s: Load, game %s, console %p", PROBE_NAME,
                services->GetGameServer() ? "present" : "absent",
                static_cast<void*>(services->GetConsole()));
  return PROBE_LOAD_RESULT;
}
#endif

void Unload() { g_services->Log("probe %s: Unload after %d ticks", PROBE_NAME, g_ticks); }

uint32_t Supports() { return PROBE_FLAGS; }

void ProcessTick() { ++g_ticks; }

int AmxLoad(ScriptMachine* machine) {
  g_services->Log("probe %s: AmxLoad", PROBE_NAME);
  return Api().vm_Register(machine, kNatives, -1);
}

int AmxUnload(ScriptMachine*) {
  g_services->Log("probe %s: AmxUnload", PROBE_NAME);
  return 0;
}
