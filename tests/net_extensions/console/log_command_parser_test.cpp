/*
 * Checks the log parser, which sends each logged line to the users who follow its channel. Run
 * plays the console server's part and returns the answer to a command, while Receivers logs one
 * line and splits what was sent by user. Channels get places from 0 in the order they appear, by
 * AddChannel or by the first line logged to them, and their names match in any case.
 */
#include "net_extensions/console/log_command_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/net_extensions/console/recording_transport.h"

namespace {

const PlayerID kAnn{1, 1};
const PlayerID kBob{2, 2};

using Seen = std::pair<std::string, std::string>;

class LogCommandParserTest : public ::testing::Test {
 protected:
  // Log has no transport parameter, so the parser must be given one before a line can reach
  // anyone.
  LogCommandParserTest() { parser.SetActiveTransport(&transport); }

  // Runs a command as the console server would, and returns its answer.
  std::string Run(PlayerID user, const char* command, std::vector<std::string> words = {}) {
    // Builds the null-ended list of writable words that a parser gets from the server. It points
    // into words, which therefore must not change until the call returns.
    std::vector<char*> list;
    for (std::string& word : words) list.push_back(word.data());
    list.push_back(nullptr);
    EXPECT_TRUE(parser.ExecuteCommand(command, static_cast<unsigned>(words.size()), list.data(),
                                      &transport, user, ""));
    return transport.TakeText();
  }

  // What each user received of one line.
  Seen Receivers(const char* channel) {
    // Logging to an unknown name also creates that channel while there is room, so a call can
    // change the parser's state.
    parser.Log(channel, "line");
    Seen seen;
    for (const auto& [target, text] : transport.sent) {
      (target == kAnn ? seen.first : seen.second) += text;
    }
    transport.sent.clear();
    return seen;
  }

  RecordingTransport transport;
  LogCommandParser parser;
};

TEST_F(LogCommandParserTest, FollowsNamedChannels) {
  parser.AddChannel("A");
  parser.AddChannel("B");
  parser.AddChannel("net");
  EXPECT_EQ(Run(kAnn, "Subscribe", {"a"}), "You are now subscribed to channel A.\r\n");
  EXPECT_EQ(Run(kAnn, "Subscribe", {"B"}), "You are now subscribed to channel B.\r\n");
  EXPECT_EQ(Run(kBob, "Subscribe", {"NET"}), "You are now subscribed to channel net.\r\n");
  EXPECT_EQ(Receivers("A"), Seen("line\r\n", ""));
  EXPECT_EQ(Run(kAnn, "Unsubscribe", {"A"}), "You are now unsubscribed from channel A.\r\n");
  // Leaving A must not touch B, which the same user still follows.
  EXPECT_EQ(Receivers("a"), Seen("", ""));
  EXPECT_EQ(Receivers("b"), Seen("line\r\n", ""));
  EXPECT_EQ(Receivers("net"), Seen("", "line\r\n"));
  EXPECT_EQ(Run(kBob, "Unsubscribe"), "Unsubscribed from all channels.\r\n");
  EXPECT_EQ(Receivers("net"), Seen("", ""));
}

TEST_F(LogCommandParserTest, AnswersUnknownChannelsWithTheList) {
  EXPECT_EQ(Run(kAnn, "Subscribe", {"x"}), "Cannot find channel x.\r\nCHANNELS:\r\nNone.\r\n");
  parser.AddChannel("A");
  parser.AddChannel("B");
  // Someone who follows nothing cannot leave a channel, even one that exists.
  EXPECT_EQ(Run(kAnn, "Unsubscribe", {"A"}),
            "Cannot find channel A.\r\nCHANNELS:\r\n1. A\r\n2. B\r\n");
  // Too many words are still a handled command: Run expects true from ExecuteCommand, and the user
  // gets the usage text.
  EXPECT_EQ(Run(kAnn, "Subscribe", {"a", "b"}), "Subscribe takes either 0 or 1 parameters.\r\n");
  EXPECT_EQ(Run(kAnn, "Unsubscribe", {"a", "b"}),
            "Unsubscribe takes either 0 or 1 parameters.\r\n");
  parser.SendParserHelp(&transport, kAnn);
  EXPECT_EQ(transport.TakeText(),
            "The logger will accept user log data via the Log(...) function.\r\n"
            "Each log is associated with a named channel.\r\n"
            "You can subscribe to or unsubscribe from named channels.\r\n"
            "CHANNELS:\r\n1. A\r\n2. B\r\n");
}

TEST_F(LogCommandParserTest, FollowingAllChannelsTakesNewOnesAndLosesOnlyTheOneLeft) {
  EXPECT_EQ(Run(kAnn, "Subscribe"), "Subscribed to all channels.\r\n");
  EXPECT_EQ(Receivers("fresh"), Seen("line\r\n", ""));
  // "fresh" already has place 0, so these 31 names fill places 1 to 31, and c20 lands at 20. The
  // loop below then shows that leaving it spares the others, up to the last place.
  for (int i = 1; i < 32; ++i) parser.AddChannel(("c" + std::to_string(i)).c_str());
  EXPECT_EQ(parser.GetChannelIndex("c20"), 20);
  Run(kAnn, "Unsubscribe", {"c20"});
  for (int i = 1; i < 32; ++i) {
    const std::string name = "c" + std::to_string(i);
    EXPECT_EQ(Receivers(name.c_str()).first, i == 20 ? "" : "line\r\n") << name;
  }
}

TEST_F(LogCommandParserTest, KeepsThirtyTwoChannelsOfCopiedNamesOnce) {
  Run(kAnn, "Subscribe");
  std::string name = "first";
  parser.AddChannel(name.c_str());
  // Changing the caller's string shows that the parser kept a copy of the name and not a pointer
  // to it.
  name = "changed";
  parser.AddChannel("FIRST");
  EXPECT_EQ(parser.GetChannelIndex("first"), 0);
  EXPECT_EQ(parser.GetChannelIndex("FIRST"), 0);
  EXPECT_EQ(parser.GetChannelIndex("changed"), -1);
  for (int i = 1; i < 32; ++i) parser.AddChannel(("c" + std::to_string(i)).c_str());
  parser.AddChannel("extra");
  EXPECT_EQ(parser.GetChannelIndex("extra"), -1);
  // A line for a channel that has no room is dropped.
  EXPECT_EQ(Receivers("more"), Seen("", ""));
  EXPECT_EQ(parser.GetChannelIndex("more"), -1);
}

TEST_F(LogCommandParserTest, SendsEachLineWithOneLineEnd) {
  Run(kAnn, "Subscribe");
  // A line end in the text is replaced, not doubled, and at most 508 characters are kept before
  // the two of the line end: 507 pass whole, 511 and 600 are cut to 508. With 510 characters and a
  // line end, the cut removes that line end along with two characters. An empty text sends
  // nothing.
  const struct {
    std::string text;
    std::string line;
  } cases[] = {
      {"done\n", "done\r\n"},
      {"100% sure %s", "100% sure %s\r\n"},
      {std::string(507, 'a'), std::string(507, 'a') + "\r\n"},
      {std::string(511, 'b'), std::string(508, 'b') + "\r\n"},
      {std::string(600, 'c'), std::string(508, 'c') + "\r\n"},
      {std::string(510, 'd') + "\n", std::string(508, 'd') + "\r\n"},
      {"", ""},
  };
  for (const auto& [text, line] : cases) {
    // The text goes in as an argument, so its percent signs must come out unchanged and not be
    // taken as a format again on the way to the user.
    parser.Log("net", "%s", text.c_str());
    EXPECT_EQ(transport.TakeText(), line) << text.size();
  }
  // A null channel or a null format drops the line.
  parser.Log(nullptr, "x");
  parser.Log("net", nullptr);
  EXPECT_EQ(transport.TakeText(), "");
}

TEST_F(LogCommandParserTest, ForgetsUsersWhoLeave) {
  Run(kAnn, "Subscribe");
  parser.OnConsoleDisconnect(kAnn, &transport);
  EXPECT_EQ(Receivers("net"), Seen("", ""));
  // The result -1 shows that the user is no longer known at all, not just without channels.
  EXPECT_EQ(parser.UnsubscribeUser(kAnn, nullptr), -1);
  LogCommandParser* made = CreateLogCommandParser();
  EXPECT_STREQ(made->GetParserName(), "Logger");
  DestroyLogCommandParser(made);
}

}  // namespace
