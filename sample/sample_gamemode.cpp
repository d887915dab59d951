// The sample gamemode that a first run starts: it shows that the server runs scripts, their
// timers, the remote console and a sleeping `main`. Writes the image to the path it is given.
//
//   sample_gamemode build/release/sample/gamemodes/sample.amx
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/script/script_builder.h"

namespace {

constexpr int kHeartbeatMs = 60'000;

std::string SampleGameMode() {
  ScriptBuilder script;
  script.Public("OnGameModeInit")
      .Call("print", "Sample gamemode: loaded. Type \"hello\" in the remote console.")
      .Call("SendRconCommand", "gamemodetext Sample")
      .Call("SetTimer", "Heartbeat", kHeartbeatMs, 1)
      .Return(1);
  script.Public("OnGameModeExit").Call("print", "Sample gamemode: unloaded.").Return(1);
  script.Public("Heartbeat")
      .Call("GetConsoleVarAsInt", "maxplayers")
      .Printf("Sample gamemode: still here, with room for %d players.", LastResult())
      .Return(1);
  script.Public("OnRconCommand")
      .Call("strcmp", TextParam(0), "hello", 1, 100)
      .IfEqual(LastResult(), 0,
               [&] { script.Call("print", "Hello from the sample gamemode.").Return(1); })
      .Return(0);
  script.Main()
      .Call("print", "Sample gamemode: main runs, sleeps a second, and ends.")
      .Sleep(1000)
      .Call("print", "Sample gamemode: main has woken.");
  return script.FileContents();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <image path>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path path = argv[1];
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << SampleGameMode();
  return 0;
}
