/*
 * Builds the scripts that keep the server busy during a soak, one gamemode under a chosen name and
 * three filterscripts, and returns each as the contents of a script file. Every script starts from
 * a fresh ScriptBuilder, declares its variables and then appends its publics call by call. A
 * native's result is taken with LastResult right after the call and kept in a global, a local or a
 * player variable for later calls. Timers drive the steady work and player events the rest. Each
 * init prints its ReadyLine last, which tells the driver that the load went through.
 */
#include "soak_scripts.h"

#include <string>

#include "support/script/script_builder.h"

namespace {

constexpr int kWhite = -1;
// The starting value of the handles. Churn destroys before it creates, so its first round must not
// name an entity of the static world.
constexpr int kNoEntity = 0xFFFF;
constexpr int kNoPickup = -1;
constexpr float kGroundZ = 10.0f;
constexpr int kChurnMs = 500;
constexpr int kMainSleepMs = 5000;
constexpr int kStaticVehicles = 60;
constexpr int kStaticObjects = 40;
constexpr int kStaticPickups = 40;
// Used both for the size of the buffers and as the limit given to `format`; the two must stay
// equal, or a long text would run past its buffer.
constexpr int kTextBytes = 144;

// Runs `body` when the command text, the second parameter, is `command`; the body returns.
void OnCommand(ScriptBuilder& script, std::string_view command, const ScriptBuilder::Body& body) {
  // The comparison ignores case and covers at most 100 characters. Without a match the script runs
  // on to whatever is appended next, so several of these in a row form a chain in which the first
  // match wins.
  script.Call("strcmp", TextParam(1), std::string(command), 1, 100).IfEqual(LastResult(), 0, body);
}

// Places `count` things evenly from -1000 towards 1000, which is never reached for an index below
// the count. Of 60, index 0 lies at -1000, index 30 at 0 and index 59 at about 967.
float Spread(int index, int count) {
  return -1000.0f + 2000.0f * static_cast<float>(index) / static_cast<float>(count);
}

// Appends to the public that the caller has opened, and leaves the final Return to it. The handles
// that later events need go to the globals `banner`, `zone` and `menu`; the rest is not kept.
void BuildGameModeWorld(ScriptBuilder& script) {
  for (int skin : {0, 105, 280}) {
    script.Call("AddPlayerClass", skin, 0.0f, 0.0f, kGroundZ, 0.0f, 24, 100, 31, 300, 0, 0);
  }
  for (int i = 0; i < kStaticVehicles; ++i) {
    // Goes through the models 400 to 419, so 60 vehicles use each of them three times.
    script.Call("AddStaticVehicle", 400 + i % 20, Spread(i, kStaticVehicles), 50.0f, kGroundZ, 0.0f,
                1, 1);
  }
  for (int i = 0; i < kStaticObjects; ++i) {
    script.Call("CreateObject", 1225, Spread(i, kStaticObjects), -50.0f, kGroundZ, 0.0f, 0.0f, 0.0f,
                300.0f);
  }
  for (int i = 0; i < kStaticPickups; ++i) {
    script.Call("AddStaticPickup", 1240, 2, Spread(i, kStaticPickups), 0.0f, kGroundZ, -1);
  }
  script.Call("TextDrawCreate", 320.0f, 10.0f, "soak").Set(Global("banner"), LastResult());
  script.Call("GangZoneCreate", -100.0f, -100.0f, 100.0f, 100.0f).Set(Global("zone"), LastResult());
  script.Call("Create3DTextLabel", "spawn", kWhite, 0.0f, 0.0f, kGroundZ, 50.0f, 0, 0);
  script.Call("CreateActor", 171, 3.0f, 0.0f, kGroundZ, 90.0f);
  // The handle is stored before the items are added, because the next call replaces the last
  // result.
  script.Call("CreateMenu", "Soak", 1, 100.0f, 100.0f, 150.0f, 0.0f)
      .Set(Global("menu"), LastResult())
      .Call("AddMenuItem", Global("menu"), 0, "first")
      .Call("AddMenuItem", Global("menu"), 0, "second");
}

// Every half second one of each kind of entity goes and a new one comes, as minigames do.
void BuildChurn(ScriptBuilder& script) {
  // Each entity is destroyed through its global before its successor takes that global over, so no
  // more than one of each kind exists at a time and the churn itself adds nothing to the server's
  // memory. The 50 ms timer it sets is due long before the next round at 500 ms.
  script.Public("Churn")
      .Call("DestroyVehicle", Global("car"))
      .Call("CreateVehicle", 411, 10.0f, 10.0f, kGroundZ, 0.0f, 1, 1, 60)
      .Set(Global("car"), LastResult())
      .Call("DestroyObject", Global("object"))
      .Call("CreateObject", 1225, 20.0f, 20.0f, kGroundZ, 0.0f, 0.0f, 0.0f, 200.0f)
      .Set(Global("object"), LastResult())
      .Call("TextDrawDestroy", Global("draw"))
      .Call("TextDrawCreate", 100.0f, 100.0f, "churn")
      .Set(Global("draw"), LastResult())
      .Call("TextDrawShowForAll", Global("draw"))
      .Call("Delete3DTextLabel", Global("label"))
      .Call("Create3DTextLabel", "churn", kWhite, 5.0f, 5.0f, kGroundZ, 50.0f, 0, 0)
      .Set(Global("label"), LastResult())
      .Call("DestroyPickup", Global("pickup"))
      .Call("CreatePickup", 1242, 2, 5.0f, 5.0f, kGroundZ, -1)
      .Set(Global("pickup"), LastResult())
      .Increment(Global("churns"))
      .Call("SetSVarInt", "churns", Global("churns"))
      .Call("format", Global("text"), kTextBytes, "churn %d", ByRef(Global("churns")))
      .Call("GameTextForAll", Global("text"), 1000, 3)
      .Call("SetTimerEx", "Once", 50, 0, "d", ByRef(Global("churns")))
      .Return(1);
  // The target of the one-shot timer above, which hands it the count as its parameter. It
  // overwrites `text`, which the churn has finished using by then.
  script.Public("Once").Call("valstr", Global("text"), Param(0), 0).Return(1);
}

// Appends the player callbacks to a gamemode. The player variables `spawns` and `car` carry a
// player's state from one callback to the next.
void BuildPlayerEvents(ScriptBuilder& script, std::string_view name) {
  // The text draw and the object made for the player are not destroyed by any callback here;
  // clearing them when the player leaves is the server's part.
  script.Public("OnPlayerConnect")
      .Call("SendClientMessage", Param(0), kWhite, "Welcome to the soak: " + std::string(name))
      .Call("SetPVarInt", Param(0), "spawns", 0)
      .Call("SetPVarString", Param(0), "greeting", "hello")
      .Call("CreatePlayerTextDraw", Param(0), 10.0f, 400.0f, "hud")
      .Call("PlayerTextDrawShow", Param(0), LastResult())
      .Call("CreatePlayerObject", Param(0), 1225, 1.0f, 1.0f, kGroundZ, 0.0f, 0.0f, 0.0f, 100.0f)
      .Call("GangZoneShowForPlayer", Param(0), Global("zone"), kWhite)
      .Call("TextDrawShowForPlayer", Param(0), Global("banner"))
      .Return(1);
  // A player who never took a car has no such variable and reads 0, which is no vehicle's id, so
  // the destroy call then does nothing.
  script.Public("OnPlayerDisconnect")
      .Call("GetPVarInt", Param(0), "car")
      .Call("DestroyVehicle", LastResult())
      .Call("DeletePVar", Param(0), "greeting")
      .Return(1);
  script.Public("OnPlayerRequestClass")
      .Call("SetPlayerPos", Param(0), 0.0f, 0.0f, kGroundZ)
      .Call("SetPlayerFacingAngle", Param(0), 90.0f)
      .Return(1);
  script.Public("OnPlayerRequestSpawn").Return(1);
  // Reads, raises and writes back the count that OnPlayerConnect set to 0. On the third spawn it
  // reads 2, stores 3 and shows 3 as the score.
  script.Public("OnPlayerSpawn")
      .Locals(1)
      .Call("GetPVarInt", Param(0), "spawns")
      .Set(Local(0), LastResult())
      .Increment(Local(0))
      .Call("SetPVarInt", Param(0), "spawns", Local(0))
      .Call("GivePlayerWeapon", Param(0), 24, 100)
      .Call("GivePlayerMoney", Param(0), 100)
      .Call("SetPlayerScore", Param(0), Local(0))
      .Return(1);
  // The callback gets the victim first and the killer second, while SendDeathMessage wants the
  // killer first; hence the swapped order.
  script.Public("OnPlayerDeath").Call("SendDeathMessage", Param(1), Param(0), Param(2)).Return(1);
  script.Public("OnPlayerText").Return(1);
  // The position is fetched and dropped: the point is a native with three reference arguments on
  // every player update. Returning 1 lets the update go on to the other players.
  script.Public("OnPlayerUpdate")
      .Locals(3)
      .Call("GetPlayerPos", Param(0), ByRef(Local(0)), ByRef(Local(1)), ByRef(Local(2)))
      .Return(1);
  // The fifth parameter is the text typed into the dialog, which goes back to the player.
  script.Public("OnDialogResponse")
      .Call("SendClientMessage", Param(0), kWhite, TextParam(4))
      .Return(1);
  script.Public("OnPlayerClickPlayer").Return(1);

  // Opened once for all the commands below, whose bodies are appended to it in turn. The single
  // local is the one that `/car` uses.
  script.Public("OnPlayerCommandText").Locals(1);
  OnCommand(script, "/dialog", [&] {
    script
        .Call("ShowPlayerDialog", Param(0), kSoakDialogId, 1, "Soak", "Say something", "OK",
              "Cancel")
        .Return(1);
  });
  OnCommand(script, "/car", [&] {
    // The old car goes before the new one comes, so a player who repeats the command still owns
    // just one. The new id is kept in the local because storing it in the player variable replaces
    // the last result.
    script.Call("GetPVarInt", Param(0), "car")
        .Call("DestroyVehicle", LastResult())
        .Call("CreateVehicle", 560, 0.0f, 5.0f, kGroundZ, 0.0f, 1, 1, -1)
        .Set(Local(0), LastResult())
        .Call("SetPVarInt", Param(0), "car", Local(0))
        .Call("PutPlayerInVehicle", Param(0), Local(0), 0)
        .Return(1);
  });
  OnCommand(script, "/uncar", [&] {
    // The variable is deleted together with the car. Otherwise a later command or the disconnect
    // could destroy another vehicle that had been given the same id.
    script.Call("GetPVarInt", Param(0), "car")
        .Call("DestroyVehicle", LastResult())
        .Call("DeletePVar", Param(0), "car")
        .Return(1);
  });
  OnCommand(script, "/kill", [&] { script.Call("SetPlayerHealth", Param(0), 0.0f).Return(1); });
  OnCommand(script, "/remote", [&] {
    // Reaches the public `SoakRemote` of the soak_chat filterscript. The argument goes by
    // reference, as variable arguments do in this script language.
    script.Call("CallRemoteFunction", "SoakRemote", "d", ByRef(Param(0))).Return(1);
  });
  OnCommand(script, "/menu",
            [&] { script.Call("ShowMenuForPlayer", Global("menu"), Param(0)).Return(1); });
  // Reached when no command matched; 0 tells the server that the command was not handled.
  script.Return(0);
}

}  // namespace

// Used both by the scripts that print the line and by the driver that looks for it, so the two
// cannot drift apart. For "gamemode" and "soak_a" it gives "soak gamemode ready: soak_a".
std::string ReadyLine(std::string_view kind, std::string_view name) {
  return "soak " + std::string(kind) + " ready: " + std::string(name);
}

// Two gamemodes built here differ only in the name that they print and show, so a change between
// them tests the change itself and not different content.
std::string SoakGameMode(std::string_view name) {
  ScriptBuilder script;
  for (const char* handle : {"car", "object", "draw", "label"}) script.Variable(handle, kNoEntity);
  script.Variable("pickup", kNoPickup);
  script.Variable("banner", kNoEntity);
  script.Variable("zone", kNoEntity);
  script.Variable("menu", kNoEntity);
  script.Variable("churns", 0);
  script.Variable("text", OutBuffer(kTextBytes));

  script.Public("OnGameModeInit");
  BuildGameModeWorld(script);
  script.Call("SetGameModeText", std::string(name))
      .Call("SetTimer", "Churn", kChurnMs, 1)
      .Call("print", ReadyLine("gamemode", name))
      .Return(1);
  // Destroys nothing and stops no timer: the whole world is left for the server to clear at each
  // gamemode change.
  script.Public("OnGameModeExit").Call("print", "soak gamemode " + std::string(name) + ": exit");
  BuildChurn(script);
  BuildPlayerEvents(script, name);
  script.Public("OnRconCommand").Return(0);
  // A main that is still asleep when the gamemode ends.
  script.Main().Sleep(kMainSleepMs).Call("print", "soak gamemode: main has woken");
  return script.FileContents();
}

namespace {

std::string ChatFilterScript() {
  ScriptBuilder script;
  script.Variable("line", OutBuffer(kTextBytes));
  script.Variable("name", OutBuffer(25));
  script.Public("OnFilterScriptInit")
      .Call("SetTimer", "ChatTick", 2000, 1)
      .Call("print", ReadyLine("filterscript", "soak_chat"))
      .Return(1);
  script.Public("OnFilterScriptExit").Return(1);
  script.Public("ChatTick").Call("SendClientMessageToAll", kWhite, "the chat is open").Return(1);
  // The formatted line is not sent anywhere; running `format` on whatever players type is the
  // work. Returning 1 lets the text go on to the gamemode.
  script.Public("OnPlayerText")
      .Call("format", Global("line"), kTextBytes, "%d: %s", ByRef(Param(0)), TextParam(1))
      .Return(1);
  script.Public("OnPlayerCommandText");
  OnCommand(script, "/fs", [&] {
    script.Call("SendClientMessage", Param(0), kWhite, "the chat filterscript is here").Return(1);
  });
  script.Return(0);
  // Answers the gamemode's `/remote`. The limit of 25 is the size of the `name` buffer.
  script.Public("SoakRemote").Call("GetPlayerName", Param(0), Global("name"), 25).Return(1);
  return script.FileContents();
}

// Makes a world of its own and leaves half of it for the server to clear when it is unloaded.
std::string WorldFilterScript() {
  ScriptBuilder script;
  script.Variable("mover", kNoEntity);
  script.Variable("draw", kNoEntity);
  script.Variable("zone", kNoEntity);
  script.Variable("first", kNoEntity);
  script.Public("OnFilterScriptInit");
  script.Call("CreateObject", 3461, 30.0f, 30.0f, kGroundZ, 0.0f, 0.0f, 0.0f, 200.0f)
      .Set(Global("mover"), LastResult());
  // The handles of these twenty objects are not kept, so the script has no means to destroy them
  // itself.
  for (int i = 0; i < 20; ++i) {
    script.Call("CreateObject", 1237, Spread(i, 20), 100.0f, kGroundZ, 0.0f, 0.0f, 0.0f, 200.0f);
  }
  script.Call("CreateVehicle", 522, 15.0f, 15.0f, kGroundZ, 0.0f, 1, 1, 30)
      .Set(Global("first"), LastResult());
  for (int i = 0; i < 4; ++i) {
    script.Call("CreateVehicle", 522, Spread(i, 4), 20.0f, kGroundZ, 0.0f, 1, 1, 30);
  }
  script.Call("TextDrawCreate", 500.0f, 10.0f, "world").Set(Global("draw"), LastResult());
  script.Call("GangZoneCreate", 0.0f, 0.0f, 50.0f, 50.0f).Set(Global("zone"), LastResult());
  script.Call("Create3DTextLabel", "world", kWhite, 30.0f, 30.0f, kGroundZ, 50.0f, 0, 0);
  script.Call("CreateActor", 100, 6.0f, 0.0f, kGroundZ, 0.0f);
  script.Call("SetTimer", "WorldTick", 1500, 1)
      .Call("print", ReadyLine("filterscript", "soak_world"))
      .Return(1);
  // Removes the mover, the first vehicle and the text draw only. The twenty objects, the four
  // other vehicles, the zone, the label and the actor remain for the server.
  script.Public("OnFilterScriptExit")
      .Call("DestroyObject", Global("mover"))
      .Call("DestroyVehicle", Global("first"))
      .Call("TextDrawDestroy", Global("draw"))
      .Return(1);
  // The first move covers 5 units at 2 per second and so takes 2.5 s. The next tick comes after
  // 1.5 s and gives the order again while the object is still moving.
  script.Public("WorldTick")
      .Call("MoveObject", Global("mover"), 35.0f, 30.0f, kGroundZ, 2.0f, 0.0f, 0.0f, 0.0f)
      .Call("GangZoneFlashForAll", Global("zone"), kWhite)
      .Call("SetWorldTime", 12)
      .Return(1);
  script.Public("OnPlayerConnect")
      .Call("SetPVarInt", Param(0), "world", 1)
      .Call("TextDrawShowForPlayer", Param(0), Global("draw"))
      .Call("GangZoneShowForPlayer", Param(0), Global("zone"), kWhite)
      .Return(1);
  return script.FileContents();
}

// Keeps a table of visits; it forgets one result a load, which its unloading must free.
std::string StoreFilterScript() {
  ScriptBuilder script;
  script.Variable("db", 0);
  script.Variable("query", OutBuffer(kTextBytes));
  script.Public("OnFilterScriptInit")
      .Call("db_open", "soak.db")
      .Set(Global("db"), LastResult())
      .Call("db_query", Global("db"),
            "CREATE TABLE IF NOT EXISTS visits (player INTEGER, at INTEGER)")
      .Call("db_free_result", LastResult())
      .Call("db_query", Global("db"), "SELECT COUNT(*) FROM visits")
      .Call("SetTimer", "StoreTick", 1000, 1)
      .Call("print", ReadyLine("filterscript", "soak_store"))
      .Return(1);
  script.Public("OnFilterScriptExit").Call("db_close", Global("db")).Return(1);
  // The tick count goes into a local since `format` needs something it can refer to. For player 7
  // at 120000 the query ends in "VALUES (7, 120000)".
  script.Public("OnPlayerConnect")
      .Locals(1)
      .Call("GetTickCount")
      .Set(Local(0), LastResult())
      .Call("format", Global("query"), kTextBytes, "INSERT INTO visits VALUES (%d, %d)",
            ByRef(Param(0)), ByRef(Local(0)))
      .Call("db_query", Global("db"), Global("query"))
      .Call("db_free_result", LastResult())
      .Return(1);
  // Keeps the table short, so that a long run does not make it grow: with 1200 as the highest
  // rowid, the rows below 700 go. On an empty table the maximum is null and nothing is deleted.
  // The local holds the result until it is freed, as each call in between replaces the last one.
  script.Public("StoreTick")
      .Locals(1)
      .Call("db_query", Global("db"), "SELECT player, at FROM visits ORDER BY at DESC LIMIT 20")
      .Set(Local(0), LastResult())
      .Call("db_next_row", Local(0))
      .Call("db_get_field_int", Local(0), 1)
      .Call("db_free_result", Local(0))
      .Call("db_query", Global("db"),
            "DELETE FROM visits WHERE rowid < (SELECT MAX(rowid) - 500 FROM visits)")
      .Call("db_free_result", LastResult())
      .Return(1);
  return script.FileContents();
}

}  // namespace

// Any name other than the first two yields the store script, so a new filterscript needs its own
// line here or it is silently built as that one.
std::string SoakFilterScript(std::string_view name) {
  if (name == "soak_chat") return ChatFilterScript();
  if (name == "soak_world") return WorldFilterScript();
  return StoreFilterScript();
}
