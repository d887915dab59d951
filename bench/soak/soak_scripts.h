// The scripts of the soak: two gamemodes in the rotation and three filterscripts, each busy with
// what operators' scripts do all day (entities made and destroyed on timers, per-player variables
// and text draws, dialogs, commands, calls between scripts, a database), and each printing a line
// that the driver waits for when it loads. The images are built in the driver's process.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kGameModeNames[] = {"soak_a", "soak_b"};
// The first two are loaded at the start and reloaded; the third comes and goes.
inline constexpr std::string_view kFilterScriptNames[] = {"soak_chat", "soak_world", "soak_store"};

// The commands that the gamemode and the filterscripts answer, which the clients send.
inline constexpr std::string_view kSoakCommands[] = {"/dialog", "/car",  "/uncar", "/kill",
                                                     "/remote", "/menu", "/fs",    "/nothing"};
inline constexpr int kSoakDialogId = 7;
inline constexpr int kSoakClassCount = 3;

// "soak gamemode ready: soak_a"; "soak filterscript ready: soak_chat".
std::string ReadyLine(std::string_view kind, std::string_view name);

std::string SoakGameMode(std::string_view name);
// One of `kFilterScriptNames`.
std::string SoakFilterScript(std::string_view name);
