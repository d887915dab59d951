/*
 * Converts between dotted text and packed addresses, then resolves names, first against a fake
 * host table and then through the system.
 */
#include "base/resolver.h"

#include <gmock/gmock.h>

#include "support/base/fake_hosts.h"

namespace {

using namespace std::string_view_literals;

TEST(Resolver, DottedTextIsFourNumbersInNetworkOrder) {
  // The first number lies in the lowest byte: 127 is the 0x7F at the end, 1 the 0x01 in front.
  EXPECT_EQ(ParseDottedAddress("127.0.2.1"), 0x0102007Fu);
  EXPECT_EQ(ParseDottedAddress("255.255.255.255"), 0xFFFFFFFFu);
  EXPECT_EQ(FormatDottedAddress(0x0102007F), "127.0.2.1");
  EXPECT_STREQ(DottedAddress(0xFFFFFFFF).data(), "255.255.255.255");
  for (const std::string_view text :
       {""sv, "1.2.3"sv, "1.2.3.256"sv, "1.2.3.4 "sv, "1.2.3.4\0"sv}) {
    EXPECT_EQ(ParseDottedAddress(text), std::nullopt) << text;
  }
}

TEST(Resolver, LooksUpEveryTextThatIsNotDotted) {
  const FakeHosts hosts{{"1up", "127.0.0.2"}, {"1up", "127.0.0.3"}, {"127.0.0.4", "127.0.0.5"}};
  EXPECT_THAT(ResolveAllAddresses("1up"), testing::ElementsAre(0x0200007F, 0x0300007F));
  EXPECT_EQ(ResolveAddress("1up"), 0x0200007Fu);
  EXPECT_EQ(ResolveAddress("127.0.0.4"), 0x0400007Fu);
  EXPECT_EQ(ResolveAddress("localhost"), std::nullopt);
}

// The system's resolver answers the short numeric form without asking anyone.
TEST(Resolver, SystemAnswerListsEachAddressOnce) {
  // The 9 fills the remaining three bytes, which makes 127.0.0.9.
  EXPECT_THAT(ResolveAllAddresses("127.9"), testing::ElementsAre(0x0900007F));
  EXPECT_THAT(ResolveAllAddresses("127.9\0.1"sv), testing::IsEmpty());
}

}  // namespace
