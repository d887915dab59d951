// The height of the ground at each whole point of the world, from a 72 MB file under
// "scriptfiles/". Once it is loaded, any thread may read it.
#pragma once

#include <cstdint>
#include <memory>

class HeightMap {
 public:
  enum class State { NotLoaded = 0, Full = 2 };
  enum class LoadResult { Loaded = 0, UnsupportedState = 1, OutOfMemory = 2, BadFile = 3 };

  // A map that is loaded stays as it is. A missing or short file leaves it unloaded.
  LoadResult Load(State requested);
  State GetState() const { return heights_ ? State::Full : State::NotLoaded; }

  // Coordinates are truncated toward zero. The map covers x from -3000 to 2999 and y from -2999 to
  // 3000; anywhere else, and while it is not loaded, the height is 0.
  float GetHeight(float x, float y) const;

 private:
  std::unique_ptr<uint16_t[]> heights_;
};
