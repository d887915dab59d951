// A small plug-in, built with the server's tests: it greets scripts by name, counts the server's
// ticks, and asks the network server how many players are connected. Build it as a shared object
// with the server's src folder on the include path, put it in "plugins/" and name it in
// "server.cfg":
//
//   plugins hello_plugin.so
//
// A script then declares and calls its natives:
//
//   native HelloGreet(const name[], greeting[], size);
//   native HelloTicks();
//   native HelloPlayers();
#include <cstdint>

#include "server/plugins/velk_plugin.h"

namespace {

// Kept from `Load`: the server's tables live as long as the plug-in does.
PluginServiceTable* g_services = nullptr;
int g_ticks = 0;

constexpr int kMaxNameLength = 31;

ScriptApiTable& Api() { return *g_services->scriptApi; }

// `params[0]` holds the size of the arguments in bytes, and the arguments follow it.
cell ArgumentCount(const cell* params) { return params[0] / static_cast<cell>(sizeof(cell)); }

// Whether the script's cells from `address` on, `count` of them, all lie inside its data. The
// machine checks a single address; a plug-in that writes an array checks both of its ends.
bool IsScriptArray(ScriptMachine* machine, cell address, cell count, cell** cells) {
  cell* last = nullptr;
  return count > 0 && Api().vm_GetAddr(machine, address, cells) == 0 &&
         Api().vm_GetAddr(machine, address + (count - 1) * static_cast<cell>(sizeof(cell)),
                          &last) == 0;
}

// HelloGreet(const name[], greeting[], size): writes "Hello, <name>!" into the array, cut to
// fit, and returns 1; 0, with the array untouched, for a name of more than 31 characters or an
// array that is not all inside the script's data.
cell HelloGreet(ScriptMachine* machine, cell* params) {
  if (ArgumentCount(params) < 3) return 0;
  cell* name = nullptr;
  int length = 0;
  if (Api().vm_GetAddr(machine, params[1], &name) != 0 || Api().vm_StrLen(name, &length) != 0 ||
      length > kMaxNameLength) {
    return 0;
  }
  char text[kMaxNameLength + 1];
  Api().vm_ReadString(text, name, /*wide=*/0, sizeof text);

  const cell size = params[3];
  cell* greeting = nullptr;
  if (!IsScriptArray(machine, params[2], size, &greeting)) return 0;
  char line[sizeof "Hello, !" + kMaxNameLength];
  int used = 0;
  for (const char* part : {"Hello, ", static_cast<const char*>(text), "!"}) {
    while (*part) line[used++] = *part++;
  }
  line[used] = '\0';
  Api().vm_SetString(greeting, line, /*packed=*/0, /*wide=*/0, static_cast<size_t>(size));
  return 1;
}

// HelloTicks(): the server's ticks since the plug-in was loaded.
cell HelloTicks(ScriptMachine*, cell*) { return g_ticks; }

// HelloPlayers(): the players connected now, from the network server's own count; -1 while
// there is no game.
cell HelloPlayers(ScriptMachine*, cell*) {
  NetServerInterface* server = g_services->GetNetServer();
  if (!server) return -1;
  return CallNetServer<uint16_t()>(server, NetServerSlot::GetConnectionCount);
}

// The list ends with a null name.
const ScriptNativeEntry kNatives[] = {
    {"HelloGreet", HelloGreet},
    {"HelloTicks", HelloTicks},
    {"HelloPlayers", HelloPlayers},
    {nullptr, nullptr},
};

}  // namespace

// The server calls these by name. `Supports` asks for `AmxLoad`, `AmxUnload` and `ProcessTick`.

uint32_t Supports() { return PluginInterfaceVersion | PluginSupportsScripts | PluginSupportsTick; }

bool Load(PluginServiceTable* services) {
  g_services = services;
  services->Log("  Hello plug-in: loaded.");
  return true;
}

void Unload() { g_services->Log("  Hello plug-in: unloaded after %d ticks.", g_ticks); }

int AmxLoad(ScriptMachine* machine) { return Api().vm_Register(machine, kNatives, -1); }

int AmxUnload(ScriptMachine*) { return 0; }

void ProcessTick() { ++g_ticks; }
