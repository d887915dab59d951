/*
 * Checks that GetPacketId takes the first byte as the id, or the byte behind a five-byte time
 * prefix that starts with 40.
 */
#include "server/packet_id.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/peer/packet.h"

namespace {

uint8_t IdOf(std::vector<uint8_t> bytes) {
  Packet packet;
  // An empty vector's data() need not be null, so null is passed explicitly.
  packet.bytes = bytes.empty() ? nullptr : bytes.data();
  packet.byteLength = static_cast<uint32_t>(bytes.size());
  return GetPacketId(&packet);
}

TEST(PacketIdTest, ReadsTheIdBehindAnyTimePrefix) {
  EXPECT_EQ(IdOf({207, 1, 2}), 207);
  EXPECT_EQ(IdOf({40, 0, 0, 0, 0, 200, 9}), 200);
  // What is too short to say gives no id.
  EXPECT_EQ(IdOf({40, 0, 0, 0, 0}), kNoPacketId);
  EXPECT_EQ(IdOf({}), kNoPacketId);
  EXPECT_EQ(GetPacketId(nullptr), kNoPacketId);

  std::vector<uint8_t> stamped{40, 0, 0, 0, 0, 200};
  Packet packet;
  packet.bytes = stamped.data();
  packet.byteLength = 6;
  EXPECT_TRUE(IsTimestampPacket(&packet));
  // The packet points into this vector, so the next check sees the new first byte.
  stamped[0] = 200;
  EXPECT_FALSE(IsTimestampPacket(&packet));
  EXPECT_FALSE(IsTimestampPacket(nullptr));
}

}  // namespace
