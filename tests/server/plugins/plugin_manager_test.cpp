/*
 * Checks the plug-in manager with real shared objects, the probes, which log each call they get.
 * The fixture collects those lines through a LogEcho, so the tests read the order of loading,
 * ticking and unloading from the log. FakeGame stands behind the service table and records what
 * plug-ins ask of the game. The later tests go through that table as a plug-in does, by script
 * natives, by raw slot numbers and by its named members.
 */
#include "server/plugins/plugin_manager.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/format.h"
#include "net/peer/factory.h"
#include "server/console/settings.h"
#include "server/log.h"
#include "support/net/free_port.h"
#include "support/script/loaded_script.h"
#include "vm/machine.h"

namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

// The probe plug-ins lie in a folder of their own, as "probe_<variant>.so".
std::string ProbePath(std::string_view variant) {
  // A string_view need not end in a null, so its length is passed for %.*s.
  return FormatText("%s/probe_%.*s.so", VELK_PROBE_PLUGINS, static_cast<int>(variant.size()),
                    variant.data());
}

// Whether the process still holds the shared object open.
bool IsOpen(const std::string& path) {
  // RTLD_NOLOAD gives a handle only if the object is already loaded. Such a handle adds a
  // reference, which dlclose has to give back, or the check itself would keep the plug-in open.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// A game that answers for the service table and notes what it is asked.
class FakeGame : public PluginGameLink {
 public:
  explicit FakeGame(NetServerInterface* network = nullptr) : network_(network) {}

  // The address only serves for comparison; no GameServer lies behind it, so it must not be
  // dereferenced.
  GameServer* Game() override { return reinterpret_cast<GameServer*>(this); }
  NetServerInterface* NetServer() override { return network_; }
  // The two routes answer with different numbers, 5 and 42, so a result tells which one a call
  // took.
  int CallFilterScriptPublic(const char* name) override { return Note("filterscripts", name, 5); }
  int CallGameModePublic(const char* name) override { return Note("gamemode", name, 42); }
  bool LoadFilterScriptFromMemory(const char* name, const void* image) override {
    // Accepts only the fake's own address as the image, so a test can choose success or failure by
    // the pointer it passes.
    return Note("load", name, image == this);
  }
  bool UnloadFilterScriptByName(const char* name) override { return Note("unload", name, false); }

  std::vector<std::string> calls;

 private:
  // The result passes through as an int; for the bool callers true becomes 1 and back.
  int Note(const char* what, const char* name, int result) {
    calls.push_back(FormatText("%s %s", what, name));
    return result;
  }

  NetServerInterface* network_;
};

// Holds a console, its settings and the log lines around a manager that each test creates when it
// needs it. The manager is optional so that a test can also destroy it and look at what unloading
// does.
class PluginManagerTest : public testing::Test {
 protected:
  // The line a probe logs from Load. It holds the console's address, which shows that the plug-in
  // got this very console, while no game is attached yet.
  std::string LoadLine(const char* variant) const {
    return FormatText("probe %s: Load, game absent, console %p", variant,
                      static_cast<const void*>(&console_));
  }

  void LoadProbes(const char* names) {
    // The names must be set first, since LoadPlugins takes them from the settings.
    settings_.plugins = names;
    manager_.emplace();
    manager_->LoadPlugins(VELK_PROBE_PLUGINS);
  }

  ConsoleVariableStore console_;
  Settings settings_;
  std::vector<std::string> lines_;
  LogEcho echo_{LogEcho::Route::InGame,
                [this](std::string_view line) { lines_.emplace_back(line); }};
  // Declared last and so destroyed first: the Unload lines logged then still find echo_ and lines_
  // alive.
  std::optional<PluginManager> manager_;
};

TEST_F(PluginManagerTest, LoadsTheNamedPluginsAndUnloadsThemInTheSameOrder) {
  // The uneven blanks check that runs of them, also at the ends, yield no empty names.
  LoadProbes("  probe_full.so   probe_tick.so ");
  EXPECT_THAT(lines_,
              ElementsAre("", "Server Plugins", "--------------", " Loading plugin: probe_full.so",
                          LoadLine("full"), "  Loaded.", " Loading plugin: probe_tick.so",
                          LoadLine("tick"), "  Loaded.", " Loaded 2 plugins.\n"));
  // Splitting the names must leave the setting's text as it was.
  EXPECT_EQ(settings_.plugins, "  probe_full.so   probe_tick.so ");
  ASSERT_EQ(manager_->GetPluginCount(), 2);
  EXPECT_EQ(manager_->GetPlugin(0)->flags, 0x30220u);
  EXPECT_EQ(manager_->GetPlugin(1)->flags, 0x20000u);
  // An index outside 0 to 1 gives null instead of reading past the list.
  EXPECT_EQ(manager_->GetPlugin(2), nullptr);
  EXPECT_EQ(manager_->GetPlugin(-1), nullptr);

  lines_.clear();
  for (int tick = 0; tick < 3; ++tick) manager_->CallProcessTick();
  // Destroying the manager unloads the plug-ins. Each probe reports the ticks it counted, and the
  // order is that of loading.
  manager_.reset();
  EXPECT_THAT(lines_,
              ElementsAre("probe full: Unload after 3 ticks", "probe tick: Unload after 3 ticks"));
  // The Unload call alone is not enough: the process must also have let go of the object.
  EXPECT_FALSE(IsOpen(ProbePath("full")));
  EXPECT_FALSE(IsOpen(ProbePath("tick")));
}

TEST_F(PluginManagerTest, LeavesOutAndClosesEachPluginThatCannotServe) {
  // An overlong name fails without a reason in the log, and the names after it are still read.
  const std::string longName(250, 'x');
  LoadProbes(
      ("missing.so probe_no_load.so probe_refuses.so probe_newer.so " + longName + " probe_tick.so")
          .c_str());
  EXPECT_THAT(
      lines_,
      ElementsAre("", "Server Plugins", "--------------", " Loading plugin: missing.so",
                  AllOf(StartsWith("  Failed ("), HasSubstr("missing.so"), EndsWith(")")),
                  " Loading plugin: probe_no_load.so", "  Plugin does not conform to architecture.",
                  "  Failed.", " Loading plugin: probe_refuses.so", LoadLine("refuses"),
                  "  Failed.", " Loading plugin: probe_newer.so",
                  "  Unsupported version - This plugin requires version 221.", "  Failed.",
                  " Loading plugin: " + longName, "  Failed.", " Loading plugin: probe_tick.so",
                  LoadLine("tick"), "  Loaded.", " Loaded 1 plugins.\n"));
  EXPECT_EQ(manager_->GetPluginCount(), 1);
  // These three files exist and are opened before they are turned down, so each needs closing
  // again. A refusal must not leave the object in the process.
  for (const char* refused : {"no_load", "refuses", "newer"}) {
    EXPECT_FALSE(IsOpen(ProbePath(refused))) << refused;
  }
  EXPECT_TRUE(IsOpen(ProbePath("tick")));

  // A plug-in that said no in `Load` hears nothing more.
  lines_.clear();
  manager_.reset();
  EXPECT_THAT(lines_, ElementsAre("probe tick: Unload after 0 ticks"));
}

TEST_F(PluginManagerTest, WithNoPluginsNamedOnlyTheHeaderAndTheCountAreLogged) {
  LoadProbes("");
  EXPECT_THAT(lines_, ElementsAre("", "Server Plugins", "--------------", " Loaded 0 plugins.\n"));
  EXPECT_EQ(manager_->GetPluginCount(), 0);
}

TEST_F(PluginManagerTest, LoadsEverySharedObjectOfAFolderInTheOrderOfTheirNames) {
  manager_.emplace();
  // The trailing slash is accepted. Loading a folder logs no "  Loaded." and ends with an empty
  // line instead of a count.
  manager_->LoadPluginsInDirectory(VELK_PROBE_PLUGINS "/");
  EXPECT_THAT(
      lines_,
      ElementsAre("", "Server Plugins", "--------------", " Loading plugin: probe_full.so",
                  LoadLine("full"), " Loading plugin: probe_newer.so",
                  "  Unsupported version - This plugin requires version 221.", "  Failed.",
                  " Loading plugin: probe_no_load.so", "  Plugin does not conform to architecture.",
                  "  Failed.", " Loading plugin: probe_refuses.so", LoadLine("refuses"),
                  "  Failed.", " Loading plugin: probe_tick.so", LoadLine("tick"), ""));
  EXPECT_EQ(manager_->GetPluginCount(), 2);

  lines_.clear();
  // A folder that does not exist logs nothing, not even the header.
  manager_->LoadPluginsInDirectory(VELK_PROBE_PLUGINS "/none");
  EXPECT_THAT(lines_, ElementsAre());
}

TEST_F(PluginManagerTest, ScriptsGetThePluginsNativesWhichReachTheNetworkServerBySlot) {
  LoadProbes("probe_tick.so probe_full.so");
  // Declared before the game that keeps a plain pointer to it, so it is destroyed after the game.
  const std::unique_ptr<NetServerInterface, void (*)(NetServerInterface*)> network(
      CreateNetServer(), DestroyNetServer);
  FakeGame game(network.get());
  manager_->AttachGame(&game);

  ScriptBuilder script;
  // Each native gets a public of the same name that returns its result, which lets the test call
  // it through loaded.Run.
  for (const char* native : {"ProbeTicks", "ProbeMaxConnections", "ProbeIsActive",
                             "ProbeConnectionCount", "ProbeOwnPort"}) {
    script.Public(native).Call(native).Return();
  }
  script.Public("ProbeSetMaxConnections").Call("ProbeSetMaxConnections", Param(0)).Return();
  script.Public("ProbeGameModePublic").Call("ProbeGameModePublic", "OnProbe").Return();

  lines_.clear();
  // The callback hands the machine to the plug-ins while the script loads, so that their natives
  // are there for the script to bind.
  LoadedScript loaded(script, [this](ScriptMachine* machine) { manager_->CallAmxLoad(machine); });
  // Only the plug-in that asked for scripts hears of one.
  EXPECT_THAT(lines_, ElementsAre("probe full: AmxLoad"));
  // The flag shows that no native of the script was left unresolved.
  EXPECT_TRUE(loaded.Machine()->flags & VM_STATE_NATIVES_BOUND);

  manager_->CallProcessTick();
  manager_->CallProcessTick();
  EXPECT_EQ(loaded.Run("ProbeTicks"), Returned(2));

  // The value is changed on the network server and read by the script, then the other way round,
  // so both must work on the same object.
  network->SetMaximumIncomingConnections(7);
  EXPECT_EQ(loaded.Run("ProbeMaxConnections"), Returned(7));
  EXPECT_EQ(loaded.Run("ProbeSetMaxConnections", 9), Returned(1));
  EXPECT_EQ(network->GetMaximumIncomingConnections(), 9);
  EXPECT_EQ(loaded.Run("ProbeIsActive"), Returned(0));

  const uint16_t port = FreePort();
  ASSERT_TRUE(network->StartListening(4, 0, 1, port, "127.0.0.1"));
  EXPECT_EQ(loaded.Run("ProbeIsActive"), Returned(1));
  EXPECT_EQ(loaded.Run("ProbeOwnPort"), Returned(port));
  // StartListening has replaced the limit of 9 by its own first argument, 4.
  EXPECT_EQ(loaded.Run("ProbeMaxConnections"), Returned(4));
  EXPECT_EQ(loaded.Run("ProbeConnectionCount"), Returned(0));
  network->Disconnect(0, 0);

  // The call goes from the script through the plug-in and the service table to FakeGame, whose 42
  // comes all the way back.
  EXPECT_EQ(loaded.Run("ProbeGameModePublic"), Returned(42));
  EXPECT_THAT(game.calls, ElementsAre("gamemode OnProbe"));

  // The network server still exists, but without a game the native can no longer reach it and
  // answers -1. The link is thus looked up at each call, not kept from loading.
  manager_->AttachGame(nullptr);
  EXPECT_EQ(loaded.Run("ProbeMaxConnections"), Returned(-1));

  lines_.clear();
  manager_->CallAmxUnload(loaded.Machine());
  EXPECT_THAT(lines_, ElementsAre("probe full: AmxUnload"));
}

// What a plug-in sees is raw slots, so these are read by number.
TEST_F(PluginManagerTest, EverySlotHoldsItsFunctionAndTheOthersAreNull) {
  manager_.emplace();
  // The table lies at the very start of the manager, so both have the same address.
  EXPECT_EQ(static_cast<void*>(manager_->Services()), static_cast<void*>(&*manager_));

  void* const* services = reinterpret_cast<void* const*>(manager_->Services());
  // Plug-ins find a service by its position, so moving one breaks them. The loop also demands null
  // in each of the other slots up to 255.
  const std::set<int> filled = {0, 16, 17, 18, 225, 226, 227, 228, 229};
  for (int slot = 0; slot < 256; ++slot) {
    EXPECT_EQ(services[slot] != nullptr, filled.contains(slot)) << "service slot " << slot;
  }
  EXPECT_EQ(services[0], reinterpret_cast<void*>(&ServerLog));

  // The script machine's table follows the services.
  void* const* api = static_cast<void* const*>(services[16]);
  // Slot 16 points just behind the 256 service slots, so the two tables are contiguous.
  EXPECT_EQ(api, services + 256);
  // The position in this list is the slot number: vm_Allot is in slot 3, after three empty ones.
  // With 37 functions and four empty slots at the end that makes 44.
  const std::vector<void*> expected = {
      nullptr,
      nullptr,
      nullptr,
      reinterpret_cast<void*>(&vm_Allot),
      reinterpret_cast<void*>(&vm_Callback),
      reinterpret_cast<void*>(&vm_Teardown),
      reinterpret_cast<void*>(&vm_Clone),
      reinterpret_cast<void*>(&vm_Exec),
      reinterpret_cast<void*>(&vm_LookupNative),
      reinterpret_cast<void*>(&vm_LookupPublic),
      reinterpret_cast<void*>(&vm_LookupPubVar),
      reinterpret_cast<void*>(&vm_FindTagId),
      reinterpret_cast<void*>(&vm_HeaderFlags),
      reinterpret_cast<void*>(&vm_GetAddr),
      reinterpret_cast<void*>(&vm_GetNative),
      reinterpret_cast<void*>(&vm_GetPublic),
      reinterpret_cast<void*>(&vm_GetPubVar),
      reinterpret_cast<void*>(&vm_ReadString),
      reinterpret_cast<void*>(&vm_GetTag),
      reinterpret_cast<void*>(&vm_GetUserData),
      reinterpret_cast<void*>(&vm_Init),
      reinterpret_cast<void*>(&vm_CompileJit),
      reinterpret_cast<void*>(&vm_MemorySizes),
      reinterpret_cast<void*>(&vm_NameLength),
      reinterpret_cast<void*>(&vm_MakeNativeEntry),
      reinterpret_cast<void*>(&vm_NumNatives),
      reinterpret_cast<void*>(&vm_CountPublics),
      reinterpret_cast<void*>(&vm_NumPubVars),
      reinterpret_cast<void*>(&vm_NumTags),
      reinterpret_cast<void*>(&vm_PushValue),
      reinterpret_cast<void*>(&vm_PushArray),
      reinterpret_cast<void*>(&vm_PushString),
      reinterpret_cast<void*>(&vm_RaiseError),
      reinterpret_cast<void*>(&vm_Register),
      reinterpret_cast<void*>(&vm_HeapRewind),
      reinterpret_cast<void*>(&vm_SetCallback),
      reinterpret_cast<void*>(&vm_SetDebugHook),
      reinterpret_cast<void*>(&vm_SetString),
      reinterpret_cast<void*>(&vm_SetUserData),
      reinterpret_cast<void*>(&vm_StrLen),
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  EXPECT_EQ(std::vector<void*>(api, api + 44), expected);
}

TEST_F(PluginManagerTest, TheGameServicesAnswerNothingUntilAGameIsAttached) {
  manager_.emplace();
  PluginServiceTable& services = *manager_->Services();
  // The console is there without a game.
  EXPECT_EQ(services.GetConsole(), &console_);

  const auto calls = [&] {
    // A braced list is evaluated from left to right, so the calls reach the game in this fixed
    // order.
    return std::vector<int>{services.RunFilterScriptPublic("OnProbe"),
                            services.RunGameModePublic("OnProbe"),
                            services.LoadFilterScriptImage("probe", &services),
                            services.UnloadFilterScriptByName("probe")};
  };
  EXPECT_THAT(calls(), ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(services.GetGameServer(), nullptr);
  EXPECT_EQ(services.GetNetServer(), nullptr);

  FakeGame game;
  manager_->AttachGame(&game);
  // The two zeros at the end come from the fake itself, as &services is not its own address and
  // unloading answers false. The calls list below shows that both did arrive.
  EXPECT_THAT(calls(), ElementsAre(5, 42, 0, 0));
  EXPECT_EQ(services.LoadFilterScriptImage("mine", &game), 1);
  EXPECT_EQ(services.GetGameServer(), game.Game());
  // A null name or image is refused before it reaches the game.
  EXPECT_THAT(std::vector<int>({services.RunFilterScriptPublic(nullptr),
                                services.RunGameModePublic(nullptr),
                                services.LoadFilterScriptImage(nullptr, &game),
                                services.LoadFilterScriptImage("probe", nullptr),
                                services.UnloadFilterScriptByName(nullptr)}),
              ElementsAre(0, 0, 0, 0, 0));
  // Five entries: four from the second round of calls and "load mine". The first round, without a
  // game, and the null arguments left none.
  EXPECT_THAT(game.calls, ElementsAre("filterscripts OnProbe", "gamemode OnProbe", "load probe",
                                      "unload probe", "load mine"));
}

}  // namespace
