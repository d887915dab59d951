// A running game with real script hosts and real clients, for every test that needs both: the
// players' RPCs, the natives, and, through small fixtures of their own, the pools and the players'
// scene. The scripts print what each event brought ("OnPlayerSpawn 0"), and the test reads the
// printed lines.
// Every test client's calls go out in order and are served in order, so a call that always has an
// answer (`Sync`) tells when all before it have been served.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/wire/bit_stream.h"
#include "server/game_server.h"
#include "server/log.h"
#include "support/net/game_client.h"
#include "support/script/loaded_script.h"
#include "support/script/script_builder.h"
#include "support/world/game_fixture.h"
#include "vm/machine.h"

class WorldTest : public GameFixture, public ::testing::Test {
 protected:
  using Bytes = std::vector<uint8_t>;

  ~WorldTest() override;

  // Starts the game with the gamemode and the filterscripts, each made of publics that print
  // their parameters; null for none. Besides the machine's own, the scripts have the natives:
  //   RemovePlayer(id)        removes the player at once, as a kick does
  //   SetSpawnSkin(id, skin)  sets the skin of the player's spawn information
  // and those that `SetNatives` gave.
  void StartGame(const ScriptBuilder* gameMode,
                 const std::vector<ScriptBuilder>& filterScripts = {});
  // Natives that the scripts get beside the machine's own, and that `Call` offers.
  void SetNatives(AttachNatives attach) { natives_ = std::move(attach); }
  // `SetNatives` with a table that outlives the test.
  void SetNativeTable(std::span<const ScriptNativeEntry> table) {
    SetNatives([table](ScriptMachine* machine) {
      vm_Register(machine, table.data(), static_cast<int>(table.size()));
    });
  }
  // Calls the native from a fresh script of its own, while the game runs.
  template <typename... Arguments>
  NativeOutcome Call(std::string_view native, const Arguments&... arguments) {
    return CallNativeWith(natives_, native, {ScriptValue(arguments)...});
  }

  // A client from the address who has joined as a player, or as a bot.
  GameClient& Join(const char* address, bool npc = false);
  // A client who has a connection but has not joined.
  GameClient& ConnectOnly(const char* address);

  // Sends and waits until the game has served it, through a relay from `via` (the sender when
  // null), which must be a joined player.
  void Send(GameClient& client, RpcId id, const net::BitStream& payload = {},
            GameClient* via = nullptr);
  void Send(GameClient& client, RpcId id, const Bytes& payload, GameClient* via = nullptr);
  // Waits until everything that the client has sent is served and, while a gamemode runs, until
  // every client has what the game sent meanwhile.
  void Sync(GameClient& client);
  // The RPCs of that id that the client has received, oldest first, taken out.
  std::vector<ReceivedRpc> Received(GameClient& client, uint8_t id);
  // Their payloads, once the game has served all that came before.
  std::vector<Bytes> Payloads(GameClient& client, uint8_t id);

  // The lines that the scripts printed since the last call, taken out.
  std::vector<std::string> Printed();
  const std::vector<std::string>& Logged() const { return log_; }

  // Publics that print their name, prefix and parameters and return `result`.
  static ScriptBuilder Printing(std::string_view prefix, cell result,
                                std::initializer_list<std::pair<const char*, const char*>> publics);

 private:
  void ServeWithoutGameMode(GameClient& client);

  AttachNatives natives_;
  std::vector<std::string> log_;
  std::unique_ptr<LogEcho> echo_;
  uint16_t syncValue_ = 0;
};
