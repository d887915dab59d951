/*
 * Checks what a command parser inherits: splitting a console line into words, keeping a registry
 * of commands, and reporting results as text. The registry and report cases go through a parser
 * that adds no behaviour of its own, and read what a recording transport was told to send.
 * TakeText also empties that record, so each check sees just the sends since the one before.
 */
#include "net_extensions/console/command_parser_interface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/net_extensions/console/recording_transport.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Field;

class BareParser final : public CommandParserInterface {
 public:
  const char* GetParserName() const override { return "Bare"; }
  void SendParserHelp(TransportInterface*, PlayerID) override {}
  bool ExecuteCommand(const char*, unsigned, char**, TransportInterface*, PlayerID,
                      const char*) override {
    return true;
  }
};

std::vector<std::string> Split(std::string text, unsigned listLength = 20) {
  // The list needs room for a null entry after the last word, so 20 entries hold at most 19 words.
  // The words are copied into strings before the function's own text, which the parser was free to
  // change, goes away.
  std::vector<char*> list(listLength, nullptr);
  unsigned count = 99;
  CommandParserInterface::ParseConsoleString(text.data(), ' ', '"', &count, list.data(),
                                             listLength);
  EXPECT_EQ(list[count], nullptr);
  return {list.begin(), list.begin() + count};
}

// A quote ends the word before it even without a blank, so a"b c"d gives three words. Empty quotes
// give no word, but a quoted blank does.
TEST(ParseConsoleStringTest, SplitsAtBlanksOutsideQuotesAndDropsLineEnds) {
  const struct {
    std::string line;
    std::vector<std::string> words;
  } cases[] = {
      {"a\"b c\"d", {"a", "b c", "d"}},
      {"help \"my parser\"", {"help", "my parser"}},
      {"   a    b  ", {"a", "b"}},
      {"Subscribe net\r\n", {"Subscribe", "net"}},
      {"", {}},
      {" \"\" \r\n", {}},
      {"say \" \"", {"say", " "}},
  };
  for (const auto& [line, words] : cases) EXPECT_EQ(Split(line), words) << line;
}

TEST(ParseConsoleStringTest, DropsWordsBeyondTheList) {
  // Four entries hold three words and the closing null, so d and e are lost without an error.
  EXPECT_EQ(Split("a b c d e", 4), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(CommandRegistryTest, KeepsTheFirstOfNamesEqualInAnyCaseAndFindsThemInAnyCase) {
  BareParser parser;
  parser.AddCommand(2, "Ping", "first");
  parser.AddCommand(0, "ping", "second");
  CommandEntry entry;
  ASSERT_TRUE(parser.FindCommand("PING", &entry));
  EXPECT_STREQ(entry.name, "Ping");
  EXPECT_STREQ(entry.help, "first");
  EXPECT_EQ(entry.parameterCount, 2);
  // A failed search must leave the caller's entry as it was.
  entry.name = "untouched";
  EXPECT_FALSE(parser.FindCommand("Pong", &entry));
  EXPECT_STREQ(entry.name, "untouched");
}

TEST(CommandRegistryTest, ListsNamesInOrderOneSendEach) {
  BareParser parser;
  RecordingTransport transport;
  parser.SendCommandNames(&transport, UNASSIGNED_PLAYER_ID);
  EXPECT_EQ(transport.TakeText(), "No registered commands\r\n");
  // The underscore is 0x5F, between 'A' (0x41) and 'a' (0x61), so its place shows which way the
  // case is folded.
  for (const char* name : {"b", "c", "A", "_"}) parser.AddCommand(0, name, "");
  parser.SendCommandNames(&transport, UNASSIGNED_PLAYER_ID);
  // Case is folded downwards, so the underscore sorts before the letters.
  EXPECT_THAT(transport.sent, ElementsAre(Field(&RecordingTransport::Sent::text, "_"),
                                          Field(&RecordingTransport::Sent::text, ", "),
                                          Field(&RecordingTransport::Sent::text, "A"),
                                          Field(&RecordingTransport::Sent::text, ", "),
                                          Field(&RecordingTransport::Sent::text, "b"),
                                          Field(&RecordingTransport::Sent::text, ", "),
                                          Field(&RecordingTransport::Sent::text, "c"),
                                          Field(&RecordingTransport::Sent::text, "\r\n")));
}

TEST(CommandRegistryTest, ReportsEachKindOfResultInOneLine) {
  BareParser parser;
  RecordingTransport transport;
  const PlayerID user{1, 2};
  // Text must have an overload of its own: a pointer also converts to bool, and the line would
  // then say "returned true".
  const char* constantText = "10.0.0.1";
  parser.ReportResult(true, "IsActive", &transport, user);
  parser.ReportResult(false, "IsActive", &transport, user);
  parser.ReportResult(constantText, "GetLocalIP", &transport, user);
  // The number is the stored address: 127 in the lowest byte and 1 in the highest, 127 + 16777216
  // = 16777343.
  parser.ReportResult(MakePlayerID("127.0.0.1", 7777), "GetInternalID", &transport, user);
  parser.ReportResult(-5, "GetLastPing", &transport, user);
  parser.ReportResult("ClearBanList", &transport, user);
  std::vector<std::string> lines;
  for (const auto& [target, text] : transport.sent) {
    EXPECT_EQ(target, user);
    lines.push_back(text);
  }
  EXPECT_THAT(lines,
              ElementsAre("IsActive returned true.\r\n", "IsActive returned false.\r\n",
                          "GetLocalIP returned 10.0.0.1.\r\n",
                          "GetInternalID returned 127.0.0.1 16777343:7777\r\n",
                          "GetLastPing returned -5.\r\n", "Successfully called ClearBanList.\r\n"));
}

TEST(CommandRegistryTest, MakesAnAddressFromItsStoredValue) {
  // The port keeps its low 16 bits: 7777 + 65536 comes out as 7777.
  EXPECT_EQ(CommandParserInterface::MakePlayerID(16777343, 7777 + 65536),
            MakePlayerID("127.0.0.1", 7777));
}

}  // namespace
