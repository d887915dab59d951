// Client messages, chat lines, death messages and game texts, as the clients receive them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/natives/native_wire.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Two clients, so that a message to one can also be shown not to reach the other.
class MessageNativesTest : public NativesTest {
 protected:
  void SetUp() override {
    NativesTest::SetUp();
    // The base has chosen the natives before the game starts. These tests need no gamemode script
    // of their own, hence the null.
    StartGame(nullptr);
    first_ = &Join("127.0.0.2");
    second_ = &Join("127.0.0.3");
  }

  GameClient* first_ = nullptr;
  GameClient* second_ = nullptr;
};

TEST_F(MessageNativesTest, SendClientMessagesAsTextNeverAsAFormat) {
  const cell id = IdOf(*second_);
  // Just the low 16 bits of the player id count, so id + 0x10000 is the same player. The text has
  // 7 characters, and its percent signs must arrive unchanged.
  EXPECT_EQ(Call("SendClientMessage", id + 0x10000, 0xAABBCCDD, "100% %s").value, 1);
  EXPECT_THAT(Payloads(*second_, SendClientMessageRpc),
              ElementsAre(Wire().U32(0xAABBCCDD).U32(7).Text("100% %s")));
  EXPECT_THAT(Payloads(*first_, SendClientMessageRpc), IsEmpty());

  // A long message is cut to its first 1023 characters; the empty one goes with length 0.
  const std::string longMessage(2000, 'm');
  // The length goes as 32 bits, so the cut at 1023 is a limit of the native and not of the field.
  EXPECT_EQ(Call("SendClientMessage", id, 1, longMessage).value, 1);
  EXPECT_EQ(Call("SendClientMessage", id, 2, "").value, 1);
  EXPECT_THAT(
      Payloads(*second_, SendClientMessageRpc),
      ElementsAre(Wire().U32(1).U32(1023).Text(longMessage.substr(0, 1023)), Wire().U32(2).U32(0)));

  EXPECT_EQ(Call("SendClientMessage", 999, 1, "x").value, 0);
  // -1 becomes 65535 in 16 bits, which is no connected player.
  EXPECT_EQ(Call("SendClientMessage", -1, 1, "x").value, 0);

  EXPECT_EQ(Call("SendClientMessageToAll", 0x01020304, "%d%%").value, 1);
  // Had the text been used as a format, `%%` would have shrunk to one sign and the length would
  // not be 4.
  const Bytes toAll = Wire().U32(0x01020304).U32(4).Text("%d%%");
  EXPECT_THAT(Payloads(*first_, SendClientMessageRpc), ElementsAre(toAll));
  EXPECT_THAT(Payloads(*second_, SendClientMessageRpc), ElementsAre(toAll));
}

TEST_F(MessageNativesTest, SendPlayerMessagesWithAtMost255Characters) {
  const cell from = IdOf(*first_);
  const cell to = IdOf(*second_);
  const std::string text300(300, 'a');
  struct Case {
    std::string text;
    Bytes sent;
  };
  const Case cases[] = {
      {"hi", Wire().U16(from).U8(2).Text("hi")},
      {"", Wire().U16(from).U8(0)},
      {std::string(255, 'b'), Wire().U16(from).U8(255).Text(std::string(255, 'b'))},
      {text300, Wire().U16(from).U8(255).Text(text300.substr(0, 255))},
  };
  for (const Case& sent : cases) {
    // The receiver comes first and the sender second, but the payload carries just the sender's
    // id.
    EXPECT_EQ(Call("SendPlayerMessageToPlayer", to, from, sent.text).value, 1);
    EXPECT_THAT(Payloads(*second_, PlayerTextRpc), ElementsAre(sent.sent)) << sent.text.size();
  }
  // Both ends must be connected: first the sender is missing, then the receiver.
  EXPECT_EQ(Call("SendPlayerMessageToPlayer", to, 998, "x").value, 0);
  EXPECT_EQ(Call("SendPlayerMessageToPlayer", 998, from, "x").value, 0);

  // To everybody, the sender included.
  EXPECT_EQ(Call("SendPlayerMessageToAll", to, "yo").value, 1);
  const Bytes fromSecond = Wire().U16(to).U8(2).Text("yo");
  EXPECT_THAT(Payloads(*first_, PlayerTextRpc), ElementsAre(fromSecond));
  EXPECT_THAT(Payloads(*second_, PlayerTextRpc), ElementsAre(fromSecond));
  EXPECT_EQ(Call("SendPlayerMessageToAll", 998, "yo").value, 0);
  EXPECT_THAT(Payloads(*first_, PlayerTextRpc), IsEmpty());
}

TEST_F(MessageNativesTest, SendDeathMessagesUnchecked) {
  // 65535 is nobody's id here, yet it goes out as it stands, to both clients.
  EXPECT_EQ(Call("SendDeathMessage", 65535, IdOf(*first_), 200).value, 1);
  const Bytes death = Wire().U16(65535).U16(IdOf(*first_)).U8(200);
  EXPECT_THAT(Payloads(*first_, SendDeathMessageRpc), ElementsAre(death));
  EXPECT_THAT(Payloads(*second_, SendDeathMessageRpc), ElementsAre(death));

  // The low bits of each value; to an absent player nothing, and still 1.
  EXPECT_EQ(Call("SendDeathMessageToPlayer", IdOf(*second_), 0x10007, -1, 0x1FF).value, 1);
  EXPECT_EQ(Call("SendDeathMessageToPlayer", 998, 1, 2, 3).value, 1);
  EXPECT_THAT(Payloads(*second_, SendDeathMessageRpc),
              ElementsAre(Wire().U16(7).U16(65535).U8(0xFF)));
  EXPECT_THAT(Payloads(*first_, SendDeathMessageRpc), IsEmpty());
}

TEST_F(MessageNativesTest, SendGameTextsWithTheLastValueFirst) {
  // The script gives the text, the time and the style, while the wire has the style, the time, the
  // length and the text.
  EXPECT_EQ(Call("GameTextForPlayer", IdOf(*first_), "~r~go", 3000, 5).value, 1);
  EXPECT_THAT(Payloads(*first_, GameTextRpc),
              ElementsAre(Wire().U32(5).U32(3000).U32(5).Text("~r~go")));
  EXPECT_THAT(Payloads(*second_, GameTextRpc), IsEmpty());

  // The time is not checked either: -1 goes as 0xFFFFFFFF.
  EXPECT_EQ(Call("GameTextForAll", "all", -1, 2).value, 1);
  const Bytes toAll = Wire().U32(2).U32(0xFFFFFFFF).U32(3).Text("all");
  EXPECT_THAT(Payloads(*first_, GameTextRpc), ElementsAre(toAll));
  EXPECT_THAT(Payloads(*second_, GameTextRpc), ElementsAre(toAll));

  // An empty game text is refused, unlike an empty client message, which is sent with length 0.
  EXPECT_EQ(Call("GameTextForPlayer", IdOf(*first_), "", 1, 1).value, 0);
  EXPECT_EQ(Call("GameTextForAll", "", 1, 1).value, 0);
  EXPECT_EQ(Call("GameTextForPlayer", 998, "x", 1, 1).value, 0);
  // The refused calls must not have sent anything, not even the one meant for all.
  EXPECT_THAT(Payloads(*first_, GameTextRpc), IsEmpty());
}

}  // namespace
