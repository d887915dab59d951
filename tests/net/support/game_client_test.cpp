#include "support/net/game_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "net/wire/message_ids.h"
#include "support/base/manual_clock.h"
#include "support/base/wait_until.h"
#include "tests/net/support/wire_bits.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// With its terminating zero.
Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text) + 1); }

// Plays the server's side from hand-made datagrams, and reads the client's as the server would.
class ScriptedServer {
 public:
  uint16_t Port() const { return socket_.Address().port; }

  // The next datagram of the client, unscrambled, with its check byte verified.
  Bytes Expect(GameClient& client) {
    std::optional<Bytes> datagram;
    PlayerID sender;
    EXPECT_TRUE(WaitUntil([&] {
      client.Pump();
      return (datagram = socket_.Receive(&sender)).has_value();
    }));
    if (!datagram || datagram->empty()) return {};
    EXPECT_EQ(sender, client.Address());

    // Every byte passes b -> (167 b + 13) mod 256, every second one first XOR the key.
    const auto key = static_cast<uint8_t>(Port() ^ 0x5A3C);
    Bytes plain;
    uint8_t check = 0;
    for (size_t i = 1; i < datagram->size(); ++i) {
      const auto keyed = static_cast<uint8_t>((*datagram)[i] ^ (i % 2 == 0 ? key : 0));
      plain.push_back(static_cast<uint8_t>(167 * keyed + 13));
      check ^= plain.back() & 0xB3;
    }
    EXPECT_EQ(check, (*datagram)[0]);
    return plain;
  }

  void Send(const GameClient& client, const Bytes& datagram) {
    socket_.SendTo(client.Address(), datagram);
  }

  // Reliable messages, numbered on from 0.
  void SendReliable(const GameClient& client, std::initializer_list<Bytes> messages) {
    std::vector<WireRecord> records;
    for (const Bytes& message : messages) {
      records.push_back({.number = nextNumber_++, .bytes = message});
    }
    Send(client, MakeWireDatagram({}, records));
  }

 private:
  UdpSocket socket_;
  uint16_t nextNumber_ = 0;
};

TEST(GameClient, CompletesTheHandshakeAcknowledgesAndCalls) {
  const ManualClock clock;  // Holds the client's time at 1000 ms, which its pong gives.
  ScriptedServer server;
  GameClient client(server.Port(), "127.0.0.5");
  EXPECT_EQ(client.Address().FormatAddress(false), "127.0.0.5");
  const auto port = server.Port();
  const Bytes portBytes = {static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8)};

  client.StartConnecting({.password = "pw"});
  EXPECT_THAT(server.Expect(client), testing::ElementsAre(ID_OPEN_REQUEST, 0, 0));
  server.Send(client, {ID_OPEN_COOKIE, 0x34, 0x12});
  // The cookie comes back XOR 0x7E21.
  EXPECT_THAT(server.Expect(client), testing::ElementsAre(ID_OPEN_REQUEST, 0x15, 0x6C));
  EXPECT_EQ(client.State(), ClientState::Opening);

  server.Send(client, {ID_OPEN_REPLY, 0});
  // 228 zero bytes, then the password and its zero: 232 bytes, 1856 bits.
  Bytes request(229);
  request[0] = ID_CONNECT_REQUEST;
  request.insert(request.end(), {'p', 'w', 0});
  EXPECT_EQ(server.Expect(client),
            Concat(BytesOf("0 00000000 00000000 1000 0 0 01000000 00000111 | 0"), request));
  EXPECT_EQ(client.State(), ClientState::Open);

  // The first challenge of the table, with the answer that the table gives it.
  server.SendReliable(client, {Concat({ID_CONNECT_CHALLENGE, 9}, Text("9E3779B1"))});
  EXPECT_EQ(server.Expect(client), Concat(BytesOf("1 110001 1 00000000 00000000 "
                                                  "00000001 00000000 1000 0 1 0 01011000 | 0"),
                                          Concat({ID_CONNECT_CHALLENGE, 9}, Text("4759645E"))));
  EXPECT_EQ(client.State(), ClientState::Challenged);

  // Accepted as player 7; the client names the server's address in its completion.
  const Bytes accept = {
      ID_CONNECT_ACCEPTED, 127, 0, 0, 5, 0x11, 0x22, 7, 0, 0xEF, 0xBE, 0xAD, 0xDE};
  server.SendReliable(client, {accept});
  EXPECT_EQ(server.Expect(client), Concat(BytesOf("1 110001 1 00000001 00000000 "
                                                  "00000010 00000000 1000 0 1 0 00111000 | 0"),
                                          Concat({ID_CONNECT_COMPLETE, 127, 0, 0, 1}, portBytes)));
  EXPECT_EQ(client.State(), ClientState::Accepted);
  EXPECT_EQ(client.PlayerIndex(), 7);
  EXPECT_EQ(client.StartupValue(), 0xDEADBEEF);

  // A ping and the server's static data: the pong carries the first acknowledgement, unreliably.
  server.SendReliable(client, {{ID_PING_ONLINE, 0x44, 0x33, 0x22, 0x11}, {ID_STATIC_DATA}});
  EXPECT_EQ(
      server.Expect(client),
      Concat(BytesOf("1 110001 1 00000010 00000000 00000011 00000000 0110 0 1 0 01001000 | 0"),
             {ID_PONG_ONLINE, 0x44, 0x33, 0x22, 0x11, 0xE8, 0x03, 0, 0}));
  EXPECT_EQ(server.Expect(client), BytesOf("1 110001 1 00000011 00000000"));
  EXPECT_EQ(client.State(), ClientState::Connected);

  // A call of 27 bits, ordered on channel 0.
  net::BitStream payload;
  payload.WriteBits(0b101, 3);
  client.SendRpc(0x77, payload);
  EXPECT_EQ(server.Expect(client),
            BytesOf("0 00000100 00000000 1001 00000 00000000 00000000 0 1 0 00011011 | 000 "
                    "00010100 01110111 11110011 101"));
}

TEST(GameClient, EndsWhenTheServerRefuses) {
  for (const uint8_t refusal : {ID_SERVER_FULL, ID_ADDRESS_BANNED, ID_ALREADY_OPEN}) {
    ScriptedServer server;
    GameClient client(server.Port(), "127.0.0.6");
    client.StartConnecting();
    server.Expect(client);
    server.Send(client, {refusal, 0});
    EXPECT_TRUE(client.PumpUntil([&] { return client.State() == ClientState::Closed; }));
    EXPECT_EQ(client.ClosingId(), refusal);
  }

  // A wrong password is answered inside the link.
  ScriptedServer server;
  GameClient client(server.Port(), "127.0.0.6");
  client.StartConnecting();
  server.Expect(client);
  server.Send(client, {ID_OPEN_REPLY, 0});
  server.Expect(client);
  server.SendReliable(client, {{ID_BAD_PASSWORD}});
  EXPECT_TRUE(client.PumpUntil([&] { return client.State() == ClientState::Closed; }));
  EXPECT_EQ(client.ClosingId(), ID_BAD_PASSWORD);
}

// A client started again on the port of its last life is sent that life's link datagrams until
// the server drops it. One without acknowledgements begins with the low bits of its first message
// number, so some begin with the id of an answer outside the link.
TEST(GameClient, TakesNoDatagramOfAnOldLinkForTheServersAnswer) {
  const ManualClock clock;  // No open request is sent again meanwhile.
  const struct {
    uint16_t messageNumber;
    uint8_t firstByte;
  } kOldDatagrams[] = {
      {50, ID_OPEN_REPLY},  {52, ID_OPEN_COOKIE},    {58, ID_ALREADY_OPEN},
      {62, ID_SERVER_FULL}, {72, ID_ADDRESS_BANNED},
  };
  for (const auto& old : kOldDatagrams) {
    SCOPED_TRACE(old.messageNumber);
    ScriptedServer server;
    GameClient client(server.Port(), "127.0.0.7");
    client.StartConnecting();
    EXPECT_THAT(server.Expect(client), testing::ElementsAre(ID_OPEN_REQUEST, 0, 0));

    const Bytes message = {ID_KEEPALIVE, 1, 2, 3};
    const Bytes datagram = MakeWireDatagram({}, {{.number = old.messageNumber, .bytes = message}});
    ASSERT_EQ(datagram[0], old.firstByte);
    server.Send(client, datagram);
    // Still asking: the true cookie is the next thing that it answers.
    server.Send(client, {ID_OPEN_COOKIE, 0x34, 0x12});
    EXPECT_THAT(server.Expect(client), testing::ElementsAre(ID_OPEN_REQUEST, 0x15, 0x6C));
    EXPECT_EQ(client.State(), ClientState::Opening);
  }
}

}  // namespace
