#include "server/bans/ban_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/server/console/console_test.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::Pair;

constexpr char kBanTime[] = R"(\[[0-9]{2}/[0-9]{2}/[0-9]{2} \| [0-9]{2}:[0-9]{2}:[0-9]{2}\])";

class BanListTest : public ConsoleTest {
 protected:
  FakeNetServer net_;
  BanList bans_{net_};
};

TEST_F(BanListTest, LoadsTheFirstWordOfEveryBanLine) {
  // The 255th character of the long line is where a cut would start a line of its own.
  const std::string longLine = "5.6.7.8 " + std::string(247, 'x') + "9.9.9.9 y";
  folder_.Write(kBanFileName,
                "1.1.1.1 [01/02/03 | 04:05:06] Bob - CONSOLE BAN\r\n"
                "# 2.2.2.2 a comment\n"
                "\n"
                "3.3.3.3\n"
                "  4.4.4.4\twith a tab\r\n" +
                    longLine + "\n   \n6.6.*.*");
  net_.bans["7.7.7.7"] = 60'000;

  bans_.LoadBanList();

  EXPECT_THAT(net_.bans, ElementsAre(Pair("1.1.1.1", 0), Pair("3.3.3.3", 0), Pair("4.4.4.4", 0),
                                     Pair("5.6.7.8", 0), Pair("6.6.*.*", 0)))
      << "a reload also lifts the timed blocks";
  EXPECT_THAT(TakeLines(), ElementsAre("", "Ban list", "--------", " Loaded: velk.ban", ""));
}

TEST_F(BanListTest, AMissingFileClearsTheBansAndOneThatCannotBeReadKeepsThem) {
  net_.bans["7.7.7.7"] = 0;
  std::filesystem::create_directory(kBanFileName);
  bans_.LoadBanList();
  EXPECT_THAT(net_.bans, ElementsAre(Pair("7.7.7.7", 0)));

  std::filesystem::remove(kBanFileName);
  bans_.LoadBanList();
  EXPECT_THAT(net_.bans, IsEmpty());
  EXPECT_THAT(TakeLines(), IsEmpty());
}

TEST_F(BanListTest, AppendsOneWholeLineForEveryBan) {
  folder_.Write(kBanFileName, "1.1.1.1 written by hand");
  bans_.AddBan("Bob", "10.0.0.3", "CONSOLE BAN");
  bans_.AddBan("Eve\r\n*", "10.0.0.4", "spam\n* x");

  EXPECT_THAT(net_.bans, ElementsAre(Pair("10.0.0.3", 0), Pair("10.0.0.4", 0)));
  const std::string file = folder_.Read(kBanFileName);
  EXPECT_THAT(file, MatchesRegex(std::string("1\\.1\\.1\\.1 written by hand\n") +
                                 "10\\.0\\.0\\.3 " + kBanTime + " Bob - CONSOLE BAN\n" +
                                 "10\\.0\\.0\\.4 " + kBanTime + " Eve  \\* - spam \\* x\n"));

  bans_.LoadBanList();
  EXPECT_THAT(net_.bans, ElementsAre(Pair("1.1.1.1", 0), Pair("10.0.0.3", 0), Pair("10.0.0.4", 0)))
      << "no line end of a name or reason becomes a ban of its own";
}

TEST_F(BanListTest, ABanStaysInMemoryWhenTheFileDoesNotOpen) {
  std::filesystem::create_directory(kBanFileName);
  bans_.AddBan("Bob", "10.0.0.3", "CONSOLE BAN");
  EXPECT_THAT(net_.bans, ElementsAre(Pair("10.0.0.3", 0)));
}

TEST_F(BanListTest, RemovesEveryLineOfTheExactAddress) {
  folder_.Write(kBanFileName,
                "1.2.3.4 [x] A - IP BAN\n"
                "1.2.3.45 [x] B - IP BAN\r\n"
                "# 1.2.3.4\n"
                "   \n"
                "\t1.2.3.4\r\n"
                "5.5.5.5 [x] C - IP BAN");
  net_.bans["1.2.3.4"] = 0;

  bans_.RemoveBan("1.2.3.4");

  EXPECT_THAT(net_.bans, IsEmpty());
  EXPECT_EQ(folder_.Read(kBanFileName),
            "1.2.3.45 [x] B - IP BAN\r\n# 1.2.3.4\n   \n5.5.5.5 [x] C - IP BAN");
  EXPECT_FALSE(folder_.Has("velk.ban.temp"));
}

TEST_F(BanListTest, AFailedRewriteKeepsTheOldFile) {
  const std::string file = "1.2.3.4 [x] A - IP BAN\n";
  folder_.Write(kBanFileName, file);
  std::filesystem::create_directory("velk.ban.temp");
  bans_.RemoveBan("1.2.3.4");
  EXPECT_EQ(folder_.Read(kBanFileName), file);

  std::filesystem::remove(kBanFileName);
  net_.bans["1.2.3.4"] = 0;
  bans_.RemoveBan("1.2.3.4");
  EXPECT_THAT(net_.bans, IsEmpty()) << "the network's ban is lifted without a file";
  EXPECT_FALSE(folder_.Has(kBanFileName));
}

TEST_F(BanListTest, BlocksStayOutOfTheFile) {
  bans_.BlockIp("8.8.8.8", 5000);
  EXPECT_THAT(net_.bans, ElementsAre(Pair("8.8.8.8", 5000)));
  bans_.UnblockIp("8.8.8.8");
  EXPECT_THAT(net_.bans, IsEmpty());
  EXPECT_FALSE(folder_.Has(kBanFileName));
}

}  // namespace
