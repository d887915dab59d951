/*
 * Compares the query port's replies with bytes written out by hand, and reads remote console
 * requests back from such bytes, with no socket or responder involved. Each reply test passes on
 * the header of a request, which must return unchanged at the front of the reply, followed by the
 * body. Numbers are little-endian throughout, and texts follow their length, whose width differs
 * from one reply to another.
 */
#include "server/query/query_replies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/server/query/fake_query_game.h"
#include "tests/server/query/query_bytes.h"

namespace {

using namespace std::string_literals;
using testing::ElementsAreArray;
using testing::Field;
using testing::Optional;

// The magic is four bytes, matched by case and only at offset 0; three bytes are too few, and a
// zero in front spoils the match.
TEST(QueryRepliesTest, RecognisesTheMagicAtTheStart) {
  EXPECT_TRUE(HasQueryMagic(AsBytes("VELK")));
  EXPECT_TRUE(HasQueryMagic(AsBytes(Header('i'))));
  EXPECT_FALSE(HasQueryMagic(AsBytes("VEL")));
  EXPECT_FALSE(HasQueryMagic(AsBytes("velk\x7F\x00\x00\x01\x61\x1Ei"s)));
  EXPECT_FALSE(HasQueryMagic(AsBytes("\x00VELK"s)));
}

// The body is a password flag, two-byte player counts and three texts, each after a four-byte
// length. 0x102 is sent as 2, 1, and an empty text leaves just its four zero bytes.
TEST(QueryRepliesTest, InfoCutsEachTextToItsLimit) {
  const std::string request = Header('i');
  EXPECT_THAT(InfoReply(HeaderOf(request), {.hasPassword = true,
                                            .players = 3,
                                            .maxPlayers = 0x102,
                                            .hostName = "Velk",
                                            .gameModeText = "DM",
                                            .language = ""}),
              ElementsAreArray(Reply('i', {1, 3, 0, 2, 1,                   //
                                           4, 0, 0, 0, 'V', 'e', 'l', 'k',  //
                                           2, 0, 0, 0, 'D', 'M', 0,   0,   0, 0})));

  // Each text exceeds its limit: 60 is cut to 50, 40 to 30, and 31 to 30, which is a single byte
  // over.
  const std::string hostName(60, 'h'), gameModeText(40, 'g'), language(31, 'l');
  Datagram cut = Reply('i', {0, 0, 0, 0xE8, 3, 50, 0, 0, 0});
  // The length sent is that of the cut text, 0x1E for 30, so a browser never reads past what
  // follows.
  Append(cut, hostName.substr(0, 50) + "\x1E\x00\x00\x00"s + gameModeText.substr(0, 30) +
                  "\x1E\x00\x00\x00"s + language.substr(0, 30));
  EXPECT_THAT(InfoReply(HeaderOf(request), {.hasPassword = false,
                                            .players = 0,
                                            .maxPlayers = 1000,
                                            .hostName = hostName,
                                            .gameModeText = gameModeText,
                                            .language = language}),
              ElementsAreArray(cut));
}

// Names follow a one-byte length and scores take four bytes, so -1 becomes four 0xFF. The detailed
// list adds a one-byte id in front and a four-byte ping behind: 300 & 0xFF is 44, and 0x10203 is
// sent as 3, 2, 1, 0.
TEST(QueryRepliesTest, ListsPlayersWithNamesScoresAndPings) {
  FakeQueryPlayers players;
  players.listed = {{.id = 0, .name = "Ann", .score = 5, .pingMs = 12},
                    {.id = 300, .name = "Bo", .score = -1, .pingMs = 0x10203}};

  EXPECT_THAT(ClientsReply(HeaderOf(Header('c')), players),
              ElementsAreArray(Reply('c', {2, 0,                          //
                                           3, 'A', 'n', 'n', 5, 0, 0, 0,  //
                                           2, 'B', 'o', 0xFF, 0xFF, 0xFF, 0xFF})));
  // Player 300 is 44 to a browser.
  EXPECT_THAT(
      DetailedReply(HeaderOf(Header('d')), players),
      ElementsAreArray(Reply('d', {2,  0,                                                    //
                                   0,  3, 'A', 'n', 'n',  5,    0,    0,    0, 12, 0, 0, 0,  //
                                   44, 2, 'B', 'o', 0xFF, 0xFF, 0xFF, 0xFF, 3, 2,  1, 0})));

  // An empty list still gets a reply, with a count of zero.
  players.listed.clear();
  EXPECT_THAT(ClientsReply(HeaderOf(Header('c')), players), ElementsAreArray(Reply('c', {0, 0})));
}

TEST(QueryRepliesTest, FramesAConsoleLineAfterItsLength) {
  Datagram invalid = Reply('x', {22, 0});
  Append(invalid, "Invalid RCON password.");
  EXPECT_THAT(QueryRconReply(HeaderOf(Header('x')), "Invalid RCON password."),
              ElementsAreArray(invalid));
  // An empty line is framed too, as a length of zero.
  EXPECT_THAT(QueryRconReply(HeaderOf(Header('x')), ""), ElementsAreArray(Reply('x', {0, 0})));
}

TEST(QueryRepliesTest, ReadsARemoteConsoleRequestAsFarAsItGoes) {
  // Puts the header in front, so that each case spells out just the bytes after the opcode.
  const auto read = [](const std::string& rest) {
    return ReadRemoteConsoleRequest(AsBytes(Header('x') + rest));
  };

  EXPECT_THAT(read("\x03\x00pwd\x04\x00"s + "echo"),
              Optional(testing::AllOf(
                  Field(&RemoteConsoleRequest::password, "pwd"),
                  Field(&RemoteConsoleRequest::command, Optional(std::string("echo"))))));
  // A command that is cut short or missing is no command; the password still counts.
  EXPECT_THAT(read("\x03\x00pwd\x00\x00"s)->command, Optional(std::string()));
  // Five bytes are promised and four follow; the next two cases have half a length and none.
  EXPECT_EQ(read("\x03\x00pwd\x05\x00"s + "echo")->command, std::nullopt);
  EXPECT_EQ(read("\x03\x00pwd\x01"s)->command, std::nullopt);
  EXPECT_EQ(read("\x03\x00pwd"s)->command, std::nullopt);
  // A password of length zero is well formed, and differs from a request that cannot be read.
  EXPECT_EQ(read("\x00\x00"s)->password, "");
  // A password that runs past the end is no request at all.
  EXPECT_EQ(read("\x09\x00pwd"s), std::nullopt);
  EXPECT_EQ(read("\x00"s), std::nullopt);
}

}  // namespace
