/*
 * Mirrors random inserts and erases in a std::map, repeating the run for three reserved sizes so
 * that both a growing and a roomy table are exercised. A second test separates the one reserved
 * key, which is never stored, from ordinary extreme values.
 */
#include "base/containers/flat_key_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

// Few distinct keys in a small table, so that runs collide, wrap past the end and are cut by
// erases.
TEST(FlatKeyIndex, AgreesWithAMap) {
  for (const size_t reserved : {size_t{0}, size_t{8}, size_t{1000}}) {
    SCOPED_TRACE(reserved);
    std::mt19937_64 random(16);
    FlatKeyIndex index;
    index.Reserve(reserved);
    std::map<uint64_t, uint16_t> model;
    std::vector<uint64_t> keys;
    // The shift leaves 48-bit keys, the same width as the address and port keys added next.
    for (int i = 0; i < 64; ++i) keys.push_back(random() >> 16);
    // Ports side by side on one address, as a machine's clients have.
    for (uint64_t port = 0; port < 64; ++port) keys.push_back(uint64_t{0x0100007F} << 16 | port);
    for (int step = 0; step < 20'000; ++step) {
      const uint64_t key = keys[random() % keys.size()];
      if (random() % 3 == 0) {
        index.Erase(key);
        model.erase(key);
      } else {
        const auto slot = static_cast<uint16_t>(random());
        index.Insert(key, slot);
        model[key] = slot;
      }
      ASSERT_EQ(index.Size(), model.size());
      // Looks up all 128 keys, present or not, so an erase that broke the search for some other
      // key is noticed.
      if (step % 64 == 0) {
        for (const uint64_t each : keys) {
          const auto found = model.find(each);
          ASSERT_EQ(index.Find(each),
                    found == model.end() ? std::nullopt : std::optional<uint16_t>(found->second))
              << step;
        }
      }
    }
    index.Clear();
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_EQ(index.Find(keys[0]), std::nullopt);
  }
}

TEST(FlatKeyIndex, HoldsNothingUnderTheKeyOfNoAddress) {
  FlatKeyIndex index;
  EXPECT_EQ(index.Find(FlatKeyIndex::kNoKey), std::nullopt);
  index.Insert(FlatKeyIndex::kNoKey, 3);
  EXPECT_EQ(index.Size(), 0u);
  EXPECT_EQ(index.Find(FlatKeyIndex::kNoKey), std::nullopt);
  // Key 0 and slot 0xFFFF are ordinary and must not be taken for an empty place.
  index.Insert(0, 0xFFFF);
  EXPECT_EQ(index.Find(0), 0xFFFF);
  index.Erase(FlatKeyIndex::kNoKey);
  EXPECT_EQ(index.Size(), 1u);
}

}  // namespace
