#include "net/wire/player_id.h"

#include <gtest/gtest.h>

#include "base/resolver.h"

namespace {

TEST(PlayerIDTest, OrdersByItsStoredValueAndFormatsWithOrWithoutThePort) {
  const PlayerID local = MakePlayerID("127.0.0.1", 7777);
  EXPECT_EQ(UNASSIGNED_PLAYER_ID, UNASSIGNED_PLAYER_ID);
  EXPECT_NE(local, UNASSIGNED_PLAYER_ID);
  EXPECT_NE(MakePlayerID("255.255.255.255", 0), UNASSIGNED_PLAYER_ID);
  // The last octet is the most significant byte of the stored value.
  EXPECT_GT(MakePlayerID("10.0.0.2", 1), MakePlayerID("11.0.0.1", 1));
  EXPECT_LT(MakePlayerID("10.0.0.2", 1), MakePlayerID("10.0.0.2", 2));
  EXPECT_EQ(local.FormatAddress(), "127.0.0.1:7777");
  EXPECT_EQ(local.FormatAddress(/*withPort=*/false), "127.0.0.1");
}

// Plug-ins may hand over any form that the C library converts; the server itself is strict.
TEST(PlayerIDTest, TakesEveryFormOfTheLibraryConversionAndKeepsItsPort) {
  PlayerID id{0, 9};
  id.SetAddressFromText("127.1");
  EXPECT_EQ(id, MakePlayerID("127.0.0.1", 9));
  EXPECT_EQ(ParseDottedAddress("127.1"), std::nullopt);
  for (const char* text : {"localhost", "", "1.2.3.256", static_cast<const char*>(nullptr)}) {
    id.SetAddressFromText(text);
    EXPECT_EQ(id.binaryAddress, 0xFFFFFFFFu) << (text ? text : "null");
    EXPECT_EQ(id.port, 9);
  }
}

}  // namespace
