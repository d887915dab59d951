// The order in which gamemodes follow each other: the sixteen variables "gamemode0" to
// "gamemode15", each a name and how many times in a row it is played. A missing count, or 0, plays
// the entry for ever. Reading the variables never changes them. Main thread only.
#pragma once

#include <optional>
#include <string>

class GameModeRotation {
 public:
  // The first word of the next entry, wrapping to entry 0 at the first empty one. It moves on
  // whatever the count of the present entry.
  std::optional<std::string> NextGameModeName();

  // Chooses the gamemode whose file the next start loads: the named one, which leaves the rotation
  // where it is, or for none the rotation's next one by the counts. False when there is no entry or
  // its file does not open, and the path is then unchanged.
  bool SelectGameMode(const std::string* name);

  // "gamemodes/<name>.amx" of the last choice.
  const std::string& ModePath() const { return modePath_; }

 private:
  int index_ = 0;
  int repeatsLeft_ = 0;
  bool started_ = false;
  std::string modePath_;
};
