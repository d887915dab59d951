/*
 * Walks the configured entries with an index and a count of repeats left, reading the settings
 * afresh at each choice. SelectGameMode steps the index back before NextGameModeName moves it on,
 * so the same entry comes up again while repeats remain.
 */
#include "server/game_mode_rotation.h"

#include <unistd.h>

#include <cstdlib>

#include "server/console/settings.h"

namespace {

struct Entry {
  std::string name;
  int count = 0;
};

Entry ReadEntry(int index) {
  const std::vector<std::string*>& entries = Config().gameModes;
  if (index < 0 || index >= static_cast<int>(entries.size())) return {};
  const std::string& text = *entries[index];
  const size_t start = text.find_first_not_of(' ');
  if (start == text.npos) return {};
  const size_t end = text.find(' ', start);
  Entry entry{text.substr(start, end - start)};
  if (end != text.npos) entry.count = std::atoi(text.c_str() + end + 1);
  return entry;
}

std::string PathOf(const std::string& name) { return "gamemodes/" + name + ".amx"; }

bool CanRead(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

std::optional<std::string> GameModeRotation::NextGameModeName() {
  ++index_;
  Entry entry = ReadEntry(index_);
  if (entry.name.empty()) {
    index_ = 0;
    entry = ReadEntry(0);
  }
  if (entry.name.empty()) return std::nullopt;
  return entry.name;
}

bool GameModeRotation::SelectGameMode(const std::string* name) {
  if (name) {
    const std::string path = PathOf(*name);
    if (!CanRead(path)) return false;
    modePath_ = path;
    repeatsLeft_ = 0;
    return true;
  }
  // Step back so that the next entry is this one again, or entry 0 at the very first choice.
  if (repeatsLeft_ != 0 || !started_) --index_;
  if (!NextGameModeName()) return false;
  const Entry entry = ReadEntry(index_);
  const std::string path = PathOf(entry.name);
  if (!CanRead(path)) return false;
  modePath_ = path;
  // With a count of 2, the first choice leaves 1, the second leaves 0 and the third moves on. A
  // count of 0 drops to -1, which is not 0 either, so the entry keeps repeating.
  if (repeatsLeft_ == 0) repeatsLeft_ = entry.count;
  started_ = true;
  --repeatsLeft_;
  return true;
}
