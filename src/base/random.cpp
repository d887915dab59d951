/*
 * Keeps one Mersenne Twister for the process, with g_mutex held around seeding, drawing and
 * refilling. Next hands out the state word by word and calls Refill when the words run out.
 * FillWithSystemRandom shares none of this and asks the kernel.
 */
#include "base/random.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <mutex>

namespace {

// Not std::mt19937, which expands its seed differently.
class MersenneTwister {
 public:
  constexpr explicit MersenneTwister(uint32_t seed) {
    // The multiplier is odd, so an odd first word keeps all words odd and the state can't be all
    // zeros, which would yield only zeros. Hence 4356 and 4357 start alike.
    uint32_t value = seed | 1;
    for (uint32_t& word : words_) {
      word = value;
      value *= 69069;
    }
  }

  uint32_t Next() { return next_ < kWordCount ? Temper(words_[next_++]) : Refill(); }

  uint32_t Refill() {
    for (size_t k = 0; k < kWordCount; ++k) {
      const uint32_t following = words_[(k + 1) % kWordCount];
      const uint32_t joined = (words_[k] & 0x80000000) | (following & 0x7FFFFFFF);
      const uint32_t twist = (following & 1) != 0 ? 0x9908B0DF : 0;
      // The update is in place and its order matters: from k = 227 on, the index wraps round to
      // words that this pass has already replaced.
      words_[k] = words_[(k + kMiddleDistance) % kWordCount] ^ (joined >> 1) ^ twist;
    }
    // Word 0 is returned right here, so the next draw starts at word 1.
    next_ = 1;
    return Temper(words_[0]);
  }

 private:
  static constexpr size_t kWordCount = 624;
  static constexpr size_t kMiddleDistance = 397;

  static uint32_t Temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680;
    y ^= (y << 15) & 0xEFC60000;
    return y ^ (y >> 18);
  }

  std::array<uint32_t, kWordCount> words_{};
  // Starting at the end makes the first draw refill, so the raw seed words are never handed out.
  size_t next_ = kWordCount;
};

constexpr uint32_t kDefaultSeed = 4357;

std::mutex g_mutex;
constinit MersenneTwister g_generator(kDefaultSeed);

}  // namespace

void SeedRandom(uint32_t seed) {
  const std::lock_guard lock(g_mutex);
  g_generator = MersenneTwister(seed);
}

uint32_t NextRandom() {
  const std::lock_guard lock(g_mutex);
  return g_generator.Next();
}

float NextRandomFloat() { return static_cast<float>(NextRandom() / 0x1p32); }

uint32_t RefillRandomState() {
  const std::lock_guard lock(g_mutex);
  return g_generator.Refill();
}

bool FillWithSystemRandom(std::span<uint8_t> bytes) {
  while (!bytes.empty()) {
    // getrandom may fill just a part or be interrupted by a signal, so the loop goes on with the
    // rest. After a failure the front of the buffer may already be overwritten.
    const ssize_t filled = getrandom(bytes.data(), bytes.size(), 0);
    if (filled < 0 && errno != EINTR) return false;
    if (filled > 0) bytes = bytes.subspan(static_cast<size_t>(filled));
  }
  return true;
}
