/*
 * Compares the byte queue with a std::string through random appends, reads, peeks, skips and
 * clears. The other tests place the read and write positions deliberately, to fix the growth rule
 * and to check that bytes wrapped to the start of the storage survive growth and print in order.
 */
#include "base/containers/circular_byte_queue.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using DataStructures::CircularByteQueue;

std::string RandomBytes(size_t length, std::mt19937& random) {
  std::string bytes(length, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

TEST(CircularByteQueue, AgreesWithAString) {
  std::mt19937 random(7);
  CircularByteQueue queue;
  std::string model;
  for (int step = 0; step < 3000; ++step) {
    const std::string bytes = RandomBytes(random() % 200, random);
    const auto choice = random() % 100;
    if (choice < 45) {
      queue.Append(bytes.data(), bytes.size());
      model += bytes;
    } else if (choice < 90) {
      const bool peek = choice < 55;
      const bool enough = bytes.size() <= model.size();
      // Starting from the random bytes shows that a refused read leaves the buffer unchanged.
      std::string out = bytes;
      ASSERT_EQ(queue.Read(out.data(), out.size(), peek), enough);
      ASSERT_EQ(out, enough ? model.substr(0, out.size()) : bytes) << step;
      if (enough && !peek) model.erase(0, out.size());
    } else if (choice < 99) {
      // May exceed what is stored; the queue should then end up empty, as the string does.
      queue.Skip(bytes.size());
      model.erase(0, bytes.size());
    } else {
      queue.Clear();
      model.clear();
    }
    ASSERT_EQ(queue.StoredBytes(), model.size());
  }
}

TEST(CircularByteQueue, GrowsByTwiceTheAppendedLengthButAtLeast256) {
  const std::string bytes(300, 'x');
  CircularByteQueue queue;
  queue.Append(bytes.data(), 10);
  // 255 bytes fit in 256 because one place stays free. The next byte adds the minimum of 256,
  // making 512.
  queue.Append(bytes.data(), 245);
  EXPECT_EQ(queue.Capacity(), 256u);
  queue.Append(bytes.data(), 1);
  EXPECT_EQ(queue.Capacity(), 512u);
  queue.Clear();
  // Gives 600, twice 300, only if Clear released the old 512, where 300 bytes would have fitted.
  queue.Append(bytes.data(), 300);
  EXPECT_EQ(queue.Capacity(), 600u);
}

TEST(CircularByteQueue, KeepsWrappedBytesWhetherOrNotTheyFitTheNewSpace) {
  std::mt19937 random(8);
  for (const size_t wrapped : {255, 256, 257}) {
    const std::string bytes = RandomBytes(600 + wrapped + 1, random);
    CircularByteQueue queue;
    queue.Append(bytes.data(), 300);
    queue.Skip(wrapped + 1);
    // Fills 599 of the 600 places, with `wrapped` bytes at the start of the storage. One byte more
    // adds 256 places, so the wrapped part is one shorter than, equal to or one longer than the
    // new space.
    queue.Append(&bytes[300], 300 + wrapped);
    ASSERT_EQ(queue.Capacity(), 600u);
    queue.Append(&bytes.back(), 1);

    std::string out(queue.StoredBytes(), '\0');
    ASSERT_TRUE(queue.Read(out.data(), out.size()));
    EXPECT_EQ(out, bytes.substr(wrapped + 1)) << wrapped;
  }
}

TEST(CircularByteQueue, PrintsSignedBytesAcrossTheWrap) {
  CircularByteQueue queue;
  // Each append stores the literal's zero terminator. Skipping them moves the start to 254, so the
  // four bytes below straddle the end of 256.
  for (int i = 0; i < 254; ++i) queue.Append("", 1);
  queue.Skip(254);
  queue.Append("\x01\x7F\x80\xFF", 4);
  testing::internal::CaptureStdout();
  queue.PrintBytes();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 127 -128 -1 \n");
}

}  // namespace
