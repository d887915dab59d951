// Every native of the server, called with numbers that are no fit addresses, sizes or counts, must
// return without raising an error, and touch nothing outside the script: without a game, and in a
// running game whose low ids name real players and entities, with and without the gamemode's pools.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "natives/database_natives.h"
#include "natives/game_natives.h"
#include "natives/hash_natives.h"
#include "server/console/settings.h"
#include "server/console/variable_store.h"
#include "server/log.h"
#include "server/scripting/script_game.h"
#include "server/scripting/script_timer_manager.h"
#include "server/world/actor_pool.h"
#include "server/world/gang_zone_pool.h"
#include "server/world/menu_pool.h"
#include "server/world/object_pool.h"
#include "server/world/pickup_pool.h"
#include "server/world/player_label_pool.h"
#include "server/world/player_pool.h"
#include "server/world/player_text_draw_pool.h"
#include "server/world/text_draw_pool.h"
#include "server/world/text_label_pool.h"
#include "server/world/vehicle_pool.h"
#include "support/script/hostile_cells.h"
#include "support/script/loaded_script.h"
#include "support/world/world_test.h"

namespace {

constexpr int kMostArguments = 6;

void Attach(ScriptMachine* machine) {
  RegisterGameNatives(machine);
  RegisterDbNatives(machine);
  RegisterWhirlpoolNative(machine);
}

std::vector<const char*> EveryNative() {
  std::vector<const char*> natives;
  for (const auto table : {GameNativeTable, DbNativeTable, WhirlpoolNativeTable}) {
    for (const ScriptNativeEntry& entry : table()) {
      if (entry.name) natives.push_back(entry.name);
    }
  }
  return natives;
}

// `forget` runs after each call, once the call's script is gone.
void CallWithHostileArguments(const char* native, const AttachNatives& attach = Attach,
                              const std::function<void()>& forget = {}) {
  for (const cell value : kHostileCells) {
    // Once with every argument `value`, once after a text that the data ends with.
    for (const bool withText : {false, true}) {
      for (int count = 0; count <= kMostArguments; ++count) {
        ScriptValues arguments(count, ScriptValue(value));
        if (withText && count > 0) arguments[0] = "%s%q%d";
        const NativeOutcome call = CallNativeWith(attach, native, arguments, BlockOrder::Reversed);
        if (forget) forget();
        EXPECT_EQ(call.code, VM_RESULT_NONE)
            << native << " of " << count << " times " << value << ": " << call;
      }
    }
  }
}

TEST(HostileArguments, NeverRaiseAnErrorNorReachBeyondTheScript) {
  ConsoleVariableStore console;
  Settings settings;
  const LogEcho silence(LogEcho::Route::QueryPort, [](std::string_view) {});
  for (const char* native : EveryNative()) CallWithHostileArguments(native);
}

class HostileArgumentsInAGame : public WorldTest {
 protected:
  void SetUp() override {
    SetNatives(Attach);
    StartGame(nullptr);
    Populate();
    JoinAnother();
  }

  // Fills ids 0 to 4 of every pool that the gamemode has, since natives destroy what they name.
  void Populate() {
    if (!game_->vehiclePool) return;
    const auto fill = [](auto used, auto create) {
      for (int id = 0; id <= 4; ++id) {
        if (!used(id)) create(float(id));
      }
    };
    fill([&](int id) { return id == 0 || game_->vehiclePool->IsUsed(id); },
         [&](float x) {
           game_->vehiclePool->Create(411, {x, 2, 3}, 0, 1, 2, 60000);
         });
    fill([&](int id) { return game_->actorPool->Get(id) != nullptr; },
         [&](float x) {
           game_->actorPool->Create(120, {x, 2, 3}, 0);
         });
    fill([&](int id) { return id == 0 || game_->objectPool->Get(id) != nullptr; },
         [&](float x) {
           game_->objectPool->Create(1337, {x, 2, 3}, {}, 100);
         });
    fill([&](int id) { return game_->pickupPool->IsUsed(static_cast<PickupIndex>(id)); },
         [&](float x) {
           game_->pickupPool->Create(1240, 2, {x, 2, 3}, 0);
         });
    fill([&](int id) { return !MenuPool::IsValidId(id) || game_->menuPool->IsUsed(id); },
         [&](float x) { game_->menuPool->Create("Menu", x, 2, 2, 100, 100); });
    fill([&](int id) { return game_->textDrawPool->IsUsed(id); },
         [&](float x) { game_->textDrawPool->Create(x, 2, "draw"); });
    fill([&](int id) { return game_->textLabelPool->IsUsed(id); },
         [&](float x) {
           game_->textLabelPool->Create("label", 0xFFFFFFFF, {x, 2, 3}, 50, 0, 0);
         });
    fill([&](int id) { return game_->gangZonePool->IsUsed(id); },
         [&](float x) { game_->gangZonePool->Create(x, 0, 10, 10); });
  }

  // A player whose id is among the hostile values, with entities of his own.
  void JoinAnother() {
    const std::string address = "127.0.0." + std::to_string(++joins_);
    Player& player = PlayerOf(Join(address.c_str()));
    for (int i = 0; i < 4; ++i) {
      player.TextDraws().Create(1, 2, "own");
      player.Labels().Create("own", 0xFFFFFFFF, {1, 2, 3}, 50, -1, -1, 0);
      player.StreamInActor(static_cast<ActorIndex>(i));
    }
    player_ = player.id;
  }

  // Every native, while a player of a low id is connected: one whom a native removed is replaced.
  void Sweep() {
    for (const char* native : EveryNative()) {
      // A request would look up the host that its hostile text names.
      if (std::string_view(native) == "HTTP") continue;
      SCOPED_TRACE(native);
      CallWithHostileArguments(native, attachRecording_, [this] { ForgetScript(); });
      game_->Tick();
      if (!game_->IsPlayerConnected(player_)) JoinAnother();
      Populate();
    }
  }

  // A script that the game's hosts did not load is unloaded by nobody; its timers go with it here.
  void ForgetScript() {
    ScriptGame* const game = CurrentScriptGame();
    ScriptTimerManager* const timers = game ? game->TimerManager() : nullptr;
    if (timers) timers->KillTimersOfScript(lastScript_);
  }

  const ScriptMachine* lastScript_ = nullptr;
  const AttachNatives attachRecording_ = [this](ScriptMachine* machine) {
    Attach(machine);
    lastScript_ = machine;
  };
  int joins_ = 60;
  PlayerIndex player_ = kNoPlayer;
};

TEST_F(HostileArgumentsInAGame, NeverRaiseAnErrorWithOrWithoutThePools) {
  const LogEcho silence(LogEcho::Route::QueryPort, [](std::string_view) {});
  Sweep();
  game_->EndGameMode();
  ASSERT_EQ(game_->vehiclePool, nullptr);
  Sweep();
}

}  // namespace
