/*
 * Drives a ConsoleServer through a recording transport and checks its answers and the calls that
 * reach its parsers. A case queues lines, joins or leaves in the transport, and ProcessInput takes
 * them up; help, quit and errors are answered by the server, other commands go to the parsers that
 * know them. Parsers are numbered from 1 in the order they were added, and the fixture relies on
 * Logger being 1 and Peer 2.
 */
#include "net_extensions/console/console_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/net_extensions/console/recording_transport.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const PlayerID kUser{0x0100007F, 4000};

// Knows the commands it is given, and notes every call it gets.
class NotingParser final : public CommandParserInterface {
 public:
  NotingParser(const char* name, std::vector<CommandEntry> commands) : name_(name) {
    for (const CommandEntry& entry : commands) {
      AddCommand(entry.parameterCount, entry.name, entry.help);
    }
  }

  const char* GetParserName() const override { return name_; }
  void OnConsoleConnect(PlayerID user, TransportInterface*) override { connected.push_back(user); }
  void OnConsoleDisconnect(PlayerID user, TransportInterface*) override {
    disconnected.push_back(user);
  }
  void SendParserHelp(TransportInterface* transport, PlayerID user) override {
    transport->SendText(user, "%s help\r\n", name_);
  }
  // Notes a call as the command and its parameters joined by bars, so that one quoted parameter "a
  // b" differs from two. The command arrives in its registered spelling and lineCopy as the user
  // typed it. The parameter list must end with a null entry.
  bool ExecuteCommand(const char* command, unsigned numParameters, char** parameterList,
                      TransportInterface*, PlayerID user, const char* lineCopy) override {
    std::string call = command;
    for (unsigned i = 0; i < numParameters; ++i) call += std::string("|") + parameterList[i];
    EXPECT_EQ(parameterList[numParameters], nullptr);
    EXPECT_EQ(user, kUser);
    calls.push_back(call);
    lines.push_back(lineCopy);
    return true;
  }
  void SetActiveTransport(TransportInterface* transport) override { active = transport; }

  std::vector<std::string> calls;
  std::vector<std::string> lines;
  std::vector<PlayerID> connected;
  std::vector<PlayerID> disconnected;
  TransportInterface* active = nullptr;

 private:
  const char* name_;
};

class ConsoleServerTest : public ::testing::Test {
 protected:
  // The parsers are added before the transport is set, so that SetTransport has to tell both of
  // them. What was sent until then is dropped, to keep it out of the first answer.
  void SetUp() override {
    server.AddCommandParser(&logger);
    server.AddCommandParser(&peer);
    ASSERT_TRUE(server.SetTransport(&transport, 23));
    transport.sent.clear();
  }

  // Returns what this line alone brought about, as TakeText empties the record.
  std::string Answer(const std::string& line) {
    transport.lines.push_back({kUser, line});
    server.ProcessInput();
    return transport.TakeText();
  }

  RecordingTransport transport;
  NotingParser logger{"Logger", {{"Subscribe", "[<Channel>]", VARIABLE_PARAMETER_COUNT}}};
  // Both parsers know Subscribe, but Logger takes any number of parameters and Peer exactly one.
  // The routing cases rest on this difference. Peer's commands are added out of order to show that
  // the help sorts them.
  NotingParser peer{"Peer", {{"Subscribe", "( x );", 1}, {"Ping", "( target );", 2}}};
  ConsoleServer server;
};

TEST_F(ConsoleServerTest, StartsTheTransportAndTellsEveryParser) {
  EXPECT_EQ(transport.startedPort, 23);
  EXPECT_TRUE(transport.startedAsServer);
  EXPECT_EQ(logger.active, &transport);
  EXPECT_EQ(peer.active, &transport);
  // A null transport is refused.
  EXPECT_FALSE(server.SetTransport(nullptr, 23));
}

TEST_F(ConsoleServerTest, GreetsUsersAndPassesConnectionNotices) {
  transport.joins.push_back(kUser);
  // The leaving user is another one and adds no text, so the greeting below belongs to the join.
  transport.leaves.push_back({1, 1});
  server.ProcessInput();
  EXPECT_EQ(transport.TakeText(),
            "Connected to remote command console.\r\nType 'help' for help.\r\n"
            "INSTALLED PARSERS:\r\n1. Logger\r\n2. Peer\r\n");
  EXPECT_THAT(logger.connected, ElementsAre(kUser));
  EXPECT_THAT(peer.disconnected, ElementsAre(PlayerID{1, 1}));
}

TEST_F(ConsoleServerTest, AnswersHelpOnItsOwn) {
  const std::string help = Answer("help");
  EXPECT_EQ(help.find("\r\nINSTRUCTIONS:\r\n"), 0u);
  EXPECT_THAT(help, HasSubstr("help                                        Show this display.\r\n"
                              "help <ParserName>  "));
  EXPECT_THAT(help,
              HasSubstr("Execute a command\r\nINSTALLED PARSERS:\r\n1. Logger\r\n2. Peer\r\n"));

  EXPECT_EQ(Answer("HELP peer"), "Peer help\r\nCOMMAND LIST:\r\nPing, Subscribe\r\n\r\n");
  // Only the first parser that knows a command describes it.
  EXPECT_EQ(Answer("help subscribe"), "(Variable parms): Subscribe [<Channel>]\r\n");
  EXPECT_EQ(Answer("help ping"), "(2 parms): Ping ( target );\r\n");
  EXPECT_EQ(Answer("help nothing"), "Unknown help topic: nothing.\r\n");
  // Asking for help on a command must not run it.
  EXPECT_THAT(logger.calls, IsEmpty());
}

TEST_F(ConsoleServerTest, QuitsOnlyOnTheWordAlone) {
  EXPECT_EQ(Answer("Quit"), "Goodbye!");
  EXPECT_THAT(transport.closed, ElementsAre(kUser));
  // With a second word, quit is looked up like any other command, and the list of closed users
  // does not grow.
  EXPECT_EQ(Answer("quit now"), "Unknown command:  Type 'help' for help.\r\n");
  EXPECT_THAT(transport.closed, ElementsAre(kUser));
}

TEST_F(ConsoleServerTest, RoutesToEveryParserThatKnowsTheCommand) {
  EXPECT_EQ(Answer("subscribe net"), "");
  EXPECT_THAT(logger.calls, ElementsAre("Subscribe|net"));
  EXPECT_THAT(peer.calls, ElementsAre("Subscribe|net"));
  EXPECT_THAT(logger.lines, ElementsAre("subscribe net"));

  // The count is checked for each parser on its own: Logger runs the command without parameters,
  // while Peer answers with its usage and is not called.
  EXPECT_EQ(Answer("Subscribe"), "Invalid parameter count.\r\n(1 parms): Subscribe ( x );\r\n");
  EXPECT_THAT(logger.calls, ElementsAre("Subscribe|net", "Subscribe"));
  EXPECT_EQ(Answer("Pong"), "Unknown command:  Type 'help' for help.\r\n");
}

TEST_F(ConsoleServerTest, RoutesToOneParserByNameOrNumber) {
  EXPECT_EQ(Answer("2 Subscribe \"a b\""), "");
  EXPECT_THAT(peer.calls, ElementsAre("Subscribe|a b"));
  EXPECT_THAT(logger.calls, IsEmpty());
  EXPECT_EQ(Answer("LOGGER Subscribe"), "");
  EXPECT_THAT(logger.calls, ElementsAre("Subscribe"));
  // Naming a parser confines the search to it, so Ping is unknown here although Peer has it.
  EXPECT_EQ(Answer("Logger Ping 1 2"), "Unknown command:  Type 'help' for help.\r\n");
  // A number outside 1 to 2 is reported, and then the line is still tried as a command named "0"
  // or "9", which gives the second message.
  for (const char* line : {"0 Subscribe", "9 Subscribe"}) {
    EXPECT_EQ(Answer(line), "Invalid index.\r\nUnknown command:  Type 'help' for help.\r\n");
  }
  EXPECT_THAT(peer.calls, ElementsAre("Subscribe|a b"));
}

TEST_F(ConsoleServerTest, ServesEveryWaitingLineInOneCall) {
  transport.lines.push_back({kUser, "Ping 1 2"});
  // The explicit length 11 keeps the bytes after the NUL in the string; without it the literal
  // would end at the 4 and test nothing.
  transport.lines.push_back({kUser, std::string("Ping 3 4\0 5", 11)});
  transport.lines.push_back({kUser, "   "});
  // The blank line before gets no answer, so the one "Unknown command" below is for this line.
  transport.lines.push_back({kUser, std::string(600, 'x')});
  server.ProcessInput();
  // The text of a line ends at its first NUL, and a line longer than a console text is cut.
  EXPECT_THAT(peer.calls, ElementsAre("Ping|1|2", "Ping|3|4"));
  EXPECT_EQ(transport.TakeText(), "Unknown command:  Type 'help' for help.\r\n");
  EXPECT_TRUE(transport.lines.empty());
}

TEST_F(ConsoleServerTest, ChangingTheTransportSwapsItsOwnParser) {
  NotingParser own{"Own", {}};
  RecordingTransport second;
  second.ownParser = &own;
  second.startResult = false;
  // The new transport stays in place even though its start fails: the old one is shut down, the
  // parsers are told of the new one, and the parser it brings is added as number 3.
  EXPECT_FALSE(server.SetTransport(&second, 24));
  EXPECT_EQ(transport.shutdowns, 1);
  EXPECT_EQ(own.active, &second);
  EXPECT_EQ(logger.active, &second);
  server.SendParserList(kUser);
  EXPECT_EQ(second.TakeText(), "INSTALLED PARSERS:\r\n1. Logger\r\n2. Peer\r\n3. Own\r\n");

  RecordingTransport third;
  // Replacing the second transport also takes its own parser out, so Own is missing from the last
  // list.
  EXPECT_TRUE(server.SetTransport(&third, 25));
  EXPECT_EQ(second.shutdowns, 1);
  server.RemoveCommandParser(&logger);
  server.SendParserList(kUser);
  // The last parser takes the number of the removed one.
  EXPECT_EQ(third.TakeText(), "INSTALLED PARSERS:\r\n1. Peer\r\n");
}

TEST(ConsoleServerAloneTest, AnswersNothingButHelpWithoutParsers) {
  RecordingTransport transport;
  ConsoleServer* server = CreateConsoleServer();
  server->SetTransport(&transport, 23);
  transport.lines.push_back({kUser, "Subscribe"});
  // With parsers installed, "Unknown command" would follow the invalid index, and "Subscribe"
  // would get it too; with none, neither line does.
  transport.lines.push_back({kUser, "0 Subscribe"});
  server->ProcessInput();
  EXPECT_EQ(transport.TakeText(), "Invalid index.\r\n");
  DestroyConsoleServer(server);
  DestroyConsoleServer(nullptr);
}

}  // namespace
