// A database server and its clients on real peers over loopback.
#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/peer/net_peer.h"
#include "net/wire/message_ids.h"
#include "net/wire/message_writer.h"
#include "net/wire/string_compressor.h"
#include "net_extensions/database/lightweight_database_client.h"
#include "net_extensions/database/lightweight_database_server.h"
#include "net_extensions/database/table_serializer.h"
#include "support/base/manual_clock.h"
#include "support/base/wait_until.h"
#include "support/net/free_port.h"
#include "support/net/udp_socket.h"

namespace {

using DataStructures::Table;
using testing::ElementsAre;
using Ids = std::vector<uint32_t>;
using Bytes = std::vector<uint8_t>;

// The owner's column as the layout has it: the address's octets, then the port, lowest byte first.
std::string SystemId(PlayerID address) {
  const uint32_t a = address.binaryAddress;
  return {static_cast<char>(a),
          static_cast<char>(a >> 8),
          static_cast<char>(a >> 16),
          static_cast<char>(a >> 24),
          static_cast<char>(address.port),
          static_cast<char>(address.port >> 8)};
}

Ids RowIds(const Table& table) {
  Ids ids;
  for (const auto entry : table.GetRows()) ids.push_back(entry.key);
  return ids;
}

CellUpdate Set(const char* column, Table::Cell value, Table::ColumnType type) {
  return {std::move(value), type, column};
}
CellUpdate SetName(const char* name) {
  return Set("name", {0, name, Table::STRING}, Table::STRING);
}
CellUpdate SetScore(int32_t score) {
  return Set("score", {score, nullptr, Table::NUMERIC}, Table::NUMERIC);
}

struct Client {
  explicit Client(const char* address) {
    EXPECT_TRUE(peer.Initialize(1, 0, 1, address));
    peer.AddPlugin(&database);
  }
  ~Client() { peer.RemovePlugin(&database); }

  NetPeer peer;
  LightweightDatabaseClient database;
};

class DatabaseTest : public testing::Test {
 protected:
  static constexpr uint8_t kAnswers[] = {ID_TABLE_QUERY_RESULT, ID_TABLE_NOT_FOUND,
                                         ID_TABLE_PASSWORD_REJECTED};

  DatabaseTest() {
    EXPECT_TRUE(server_.Initialize(4, serverPort_, 1, "127.0.0.1"));
    server_.SetMaximumIncomingConnections(4);
    server_.AddPlugin(&database_);
  }
  ~DatabaseTest() override {
    clients_.clear();
    server_.RemovePlugin(&database_);
  }

  Client& Connect(const char* address = "127.0.0.1") {
    Client& client = *clients_.emplace_back(std::make_unique<Client>(address));
    EXPECT_TRUE(client.peer.Connect("127.0.0.1", serverPort_, nullptr, 0));
    EXPECT_NE(Await(client, {ID_CONNECT_ACCEPTED}), nullptr);
    EXPECT_TRUE(WaitUntil([&] {
      PumpServer();
      return server_.GetIndexFromPlayerID(client.peer.GetInternalID()) != -1;
    }));
    return client;
  }

  void PumpServer() {
    while (Packet* packet = server_.PopPacket()) {
      serverSeen_.insert(packet->bytes[0]);
      server_.FreePacket(packet);
    }
  }

  // Pumps the server until `client` receives one of `ids`.
  PacketPtr Await(Client& client, std::set<uint8_t> ids) {
    PacketPtr found;
    const bool isSeen = WaitUntil([&] {
      PumpServer();
      while (Packet* packet = client.peer.PopPacket()) {
        PacketPtr taken(packet);
        if (ids.contains(taken->bytes[0])) {
          found = std::move(taken);
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(isSeen);
    return found;
  }

  PacketPtr AwaitAnswer(Client& client) {
    return Await(client, {std::begin(kAnswers), std::end(kAnswers)});
  }

  // The query's answer, read into `result`; its id when it is no result.
  uint8_t Query(Client& client, const char* table, const char* password, Ids columns, Table& result,
                const std::vector<DatabaseFilter>& filters = {}) {
    EXPECT_TRUE(client.database.QueryTable(table, password, columns, filters, {}, Server(), false));
    const PacketPtr answer = AwaitAnswer(client);
    if (!answer) return 0;
    if (answer->bytes[0] == ID_TABLE_QUERY_RESULT) {
      EXPECT_TRUE(TableSerializer::ReadTable({answer->bytes + 1, answer->byteLength - 1}, result));
    }
    return answer->bytes[0];
  }

  PlayerID Server() const { return MakePlayerID("127.0.0.1", serverPort_); }

  // Hands the server the first `bitCount` bits of a request from `client`, as if it had arrived.
  void Offer(const Client& client, const net::BitStream& message, int bitCount = -1) {
    if (bitCount < 0) bitCount = message.numberOfBitsUsed;
    // Whole bytes of the message lie behind each cut, as they would in a received datagram.
    const auto byteCount = static_cast<uint32_t>((bitCount + 7) / 8);
    Packet* packet = NewPacket(byteCount);
    std::copy_n(message.buffer, byteCount, packet->bytes);
    packet->senderId = client.peer.GetInternalID();
    packet->bitLength = static_cast<uint32_t>(bitCount);
    EXPECT_EQ(database_.OnReceive(&server_, packet), PluginReceiveResult::StopAndFree);
    DeletePacket(packet);
  }

  const StringCompressor::Reference compressor_;
  const uint16_t serverPort_ = FreePort();
  NetPeer server_;
  LightweightDatabaseServer database_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::set<uint8_t> serverSeen_;
};

TEST_F(DatabaseTest, ServesQueriesUpdatesAndRemovalsWithPasswordsAndOwners) {
  Table* players = database_.AddTable("players", true, true, true, "look", "", "drop",
                                      /*oneRowPerSystem=*/true, /*onlyOwnRowsUpdatable=*/true,
                                      false, /*removeRowOnDisconnect=*/true, /*autoRowIds=*/true);
  ASSERT_NE(players, nullptr);
  EXPECT_EQ(database_.AddTable("players", true, true, true, "", "", "", false, false, false, false,
                               false),
            nullptr);
  ASSERT_NE(database_.AddTable("hidden", false, false, false, "x", "x", "x", false, false, false,
                               false, false),
            nullptr);
  const int name = players->AddColumn("name", Table::STRING);
  const int score = players->AddColumn("score", Table::NUMERIC);
  // A row of the application's own has no owner.
  players->AddRow(100,
                  std::vector<Table::Cell>{{4, "junk", Table::BINARY}, {0, "app", Table::STRING}});
  database_.TakeNextRowId("players");

  LightweightDatabaseClient detached;
  EXPECT_FALSE(detached.RemoveRow("players", nullptr, 1, Server(), false));
  Client& ann = Connect();
  Client& bob = Connect("127.0.0.2");
  EXPECT_FALSE(ann.database.QueryTable("", nullptr, {}, {}, {}, Server(), false));
  const std::vector<CellUpdate> annRow{SetName("ann"), SetScore(5)};
  const std::vector<CellUpdate> bobRow{SetName("bob")};
  const std::vector<CellUpdate> evil{SetName("evil")};
  const std::vector<CellUpdate> annUpdate{
      SetScore(6), Set("__systemId", {6, "\1\2\3\4\5\6", Table::BINARY}, Table::BINARY),
      Set("name", {1, nullptr, Table::NUMERIC}, Table::NUMERIC), Set("none", {}, Table::STRING)};
  using database_wire::ADD_NEW_ROW;
  using database_wire::UPDATE_EXISTING_ROW;
  using database_wire::UPDATE_OR_ADD_ROW;
  EXPECT_TRUE(
      ann.database.UpdateRow("players", nullptr, ADD_NEW_ROW, false, 0, annRow, Server(), false));
  EXPECT_TRUE(
      ann.database.UpdateRow("players", nullptr, ADD_NEW_ROW, false, 0, annRow, Server(), false));
  EXPECT_TRUE(bob.database.UpdateRow("players", nullptr, 7, true, 0, bobRow, Server(), false));
  Table result;
  ASSERT_EQ(Query(bob, "players", "look", {}, result), ID_TABLE_QUERY_RESULT);
  EXPECT_THAT(RowIds(result), ElementsAre(1, 2, 100));

  for (const uint32_t foreignRow : {2u, 100u}) {
    EXPECT_TRUE(ann.database.UpdateRow("players", nullptr, UPDATE_EXISTING_ROW, true, foreignRow,
                                       evil, Server(), false));
    EXPECT_TRUE(ann.database.UpdateRow("players", nullptr, UPDATE_OR_ADD_ROW, true, foreignRow,
                                       evil, Server(), false));
  }
  EXPECT_TRUE(ann.database.UpdateRow("players", nullptr, UPDATE_EXISTING_ROW, true, 1, annUpdate,
                                     Server(), false));
  EXPECT_FALSE(ann.database.UpdateRow("players", nullptr, UPDATE_EXISTING_ROW, true, 1, {},
                                      Server(), false));

  // A query without the password is refused but not punished; a table that allows no queries
  // does not answer at all.
  EXPECT_EQ(Query(ann, "players", nullptr, {}, result), ID_TABLE_PASSWORD_REJECTED);
  EXPECT_TRUE(ann.database.QueryTable("hidden", nullptr, {}, {}, {}, Server(), false));
  EXPECT_EQ(Query(ann, "nothing", "look", {}, result), ID_TABLE_NOT_FOUND);
  const std::vector<DatabaseFilter> positive{
      {{0, nullptr, Table::NUMERIC}, Table::FILTER_GREATER, Table::NUMERIC, "score"},
      {{0, nullptr, Table::NUMERIC}, Table::FILTER_EQUAL, Table::STRING, "score"}};
  ASSERT_EQ(
      Query(ann, "players", "look",
            Ids{0, static_cast<uint32_t>(name), static_cast<uint32_t>(score)}, result, positive),
      ID_TABLE_QUERY_RESULT);
  ASSERT_THAT(RowIds(result), ElementsAre(1));
  EXPECT_EQ(result.GetColumnName(0), std::string("__systemId"));
  const Table::Row& annSeen = *result.FindRow(1);
  EXPECT_EQ(annSeen.cells[0].bytes, SystemId(ann.peer.GetInternalID()));
  EXPECT_EQ(annSeen.cells[1].bytes, "ann");
  EXPECT_EQ(annSeen.cells[2].intValue, 6);
  EXPECT_EQ(players->FindRow(2)->cells[name].bytes, "bob");
  EXPECT_EQ(players->FindRow(100)->cells[name].bytes, "app");

  // Removal needs its own password, not ownership. A wrong password closes the link and bans.
  EXPECT_TRUE(ann.database.RemoveRow("players", "drop", 100, Server(), false));
  EXPECT_TRUE(bob.database.RemoveRow("players", "guess", 1, Server(), false));
  EXPECT_NE(Await(bob, {ID_TABLE_PASSWORD_REJECTED}), nullptr);
  EXPECT_NE(Await(bob, {ID_DISCONNECT_NOTICE}), nullptr);
  EXPECT_TRUE(server_.IsBanned("127.0.0.2"));
  ASSERT_EQ(Query(ann, "players", "look", {}, result), ID_TABLE_QUERY_RESULT);
  EXPECT_EQ(players->FindRow(100), nullptr);
  EXPECT_NE(players->FindRow(1), nullptr);

  // Closing the link takes the owner's rows along.
  ann.peer.CloseConnection(Server(), true, 0);
  ASSERT_TRUE(WaitUntil([&] {
    PumpServer();
    return players->FindRow(1) == nullptr;
  }));
  EXPECT_TRUE(serverSeen_.contains(ID_DISCONNECT_NOTICE));
  EXPECT_FALSE(serverSeen_.contains(ID_TABLE_QUERY));
}

TEST_F(DatabaseTest, AddsOrUpdatesRowsByModeAndKeepsRowOptionsOnlyWithRemoteUpdates) {
  Table* locked =
      database_.AddTable("locked", true, false, false, "", "", "", true, true, true, true, true);
  EXPECT_EQ(locked->ColumnCount(), 1u);
  EXPECT_STREQ(locked->GetColumnName(0), "__systemId");
  Table* free =
      database_.AddTable("free", true, true, false, "", "", "", false, false, false, false, false);
  Table* one = database_.AddTable("one", true, true, false, "", "", "", /*oneRowPerSystem=*/true,
                                  false, false, false, /*autoRowIds=*/true);
  for (Table* table : {locked, free, one}) table->AddColumn("name", Table::STRING);
  free->AddColumn("score", Table::NUMERIC);

  Client& ann = Connect();
  Client& cid = Connect();
  const std::vector<CellUpdate> named{SetName("x")};
  const std::vector<CellUpdate> renamed{SetName("y"), Set("score", {}, Table::NUMERIC)};
  const std::vector<CellUpdate> scored{SetScore(3)};
  const struct {
    const char* table;
    uint8_t mode;
    std::optional<uint32_t> rowId;
    const std::vector<CellUpdate>& updates;
  } kRequests[] = {
      {"locked", database_wire::ADD_NEW_ROW, 1u, named},
      {"free", database_wire::UPDATE_OR_ADD_ROW, 5u, scored},
      {"free", database_wire::UPDATE_EXISTING_ROW, 6u, named},
      {"free", database_wire::ADD_NEW_ROW, 5u, named},
      {"free", database_wire::ADD_NEW_ROW, std::nullopt, named},
      {"free", database_wire::UPDATE_OR_ADD_ROW, 5u, renamed},
      {"free", database_wire::UPDATE_EXISTING_ROW, 5u, named},
      {"one", database_wire::ADD_NEW_ROW, 9u, named},
      {"one", database_wire::ADD_NEW_ROW, std::nullopt, named},
  };
  for (const auto& request : kRequests) {
    EXPECT_TRUE(ann.database.UpdateRow(request.table, nullptr, request.mode,
                                       request.rowId.has_value(), request.rowId.value_or(0),
                                       request.updates, Server(), false));
  }
  // Another port at the same address is another system.
  EXPECT_TRUE(cid.database.UpdateRow("one", nullptr, database_wire::ADD_NEW_ROW, false, 0, named,
                                     Server(), false));
  Table result;
  ASSERT_EQ(Query(ann, "free", nullptr, {}, result), ID_TABLE_QUERY_RESULT);
  ASSERT_EQ(Query(cid, "one", nullptr, {}, result), ID_TABLE_QUERY_RESULT);

  EXPECT_EQ(locked->RowCount(), 0u);
  ASSERT_THAT(RowIds(*free), ElementsAre(5));
  EXPECT_EQ(free->FindRow(5)->cells[0].bytes, "x");
  EXPECT_TRUE(free->FindRow(5)->cells[1].isEmpty);
  EXPECT_THAT(RowIds(*one), ElementsAre(0, 1));
}

template <typename... Fields>
net::BitStream Message(Fields... fields) {
  net::BitStream stream;
  WriteFields(stream, fields...);
  return stream;
}

Bytes Snapshot(const Table& table) {
  net::BitStream stream;
  TableSerializer::WriteTable(table, stream);
  return {stream.Bytes().begin(), stream.Bytes().end()};
}

TEST_F(DatabaseTest, DropsRequestsCutShortOrMalformedWithoutEffectOrAnswer) {
  Table* table = database_.AddTable("t", true, true, true, "", "", "drop", false, false, false,
                                    /*removeRowOnDisconnect=*/true, false);
  const int name = table->AddColumn("name", Table::STRING);
  table->AddRow(1)->SetCell(name, "one");
  // Loopback's first address is never banned.
  Client& ann = Connect("127.0.0.2");
  const Bytes before = Snapshot(*table);

  const std::vector<DatabaseFilter> filters{
      {{0, "one", Table::STRING}, Table::FILTER_EQUAL, Table::STRING, "name"}};
  const std::vector<CellUpdate> updates{SetName("five")};
  const uint32_t rowId = 1;
  std::vector<net::BitStream> whole(6);
  database_wire::WriteQuery(whole[0], "t", "pw", {&rowId, 1}, filters, {&rowId, 1});
  database_wire::WriteQuery(whole[1], "missing", nullptr, {}, {}, {});
  database_wire::WriteUpdate(whole[2], "t", nullptr, database_wire::UPDATE_OR_ADD_ROW, 5u, updates);
  database_wire::WriteRemove(whole[3], "t", "guess", 1);
  database_wire::WriteRemove(whole[4], "t", "drop", 1);
  database_wire::WriteUpdate(whole[5], "t", nullptr, database_wire::ADD_NEW_ROW, 6u, updates);
  // A request for a missing table, or for a removal without the right password, is answered as
  // soon as its table name is whole (a missing password bit counts as none): these are cut before.
  const int missingName = Message(uint8_t{86}, CompressedText{"missing"}).numberOfBitsUsed;
  const int removalName = Message(uint8_t{88}, CompressedText{"t"}).numberOfBitsUsed;
  const int cutBefore[] = {
      whole[0].numberOfBitsUsed, missingName, whole[2].numberOfBitsUsed, removalName, removalName,
      whole[5].numberOfBitsUsed};
  std::vector<net::BitStream> malformed;
  malformed.push_back(Message(uint8_t{86}, CompressedText{"t"}, false, uint8_t{0}, uint8_t{1},
                              CompressedText{"name"}, uint8_t{3}, uint8_t{0}, false, uint8_t{0}));
  malformed.push_back(Message(uint8_t{87}, CompressedText{"t"}, false, uint8_t{1}, true, 5u,
                              uint8_t{1}, CompressedText{"name"}, uint8_t{3}, true));

  for (size_t i = 0; i < whole.size(); ++i) {
    for (int bits = 8; bits < cutBefore[i]; ++bits) Offer(ann, whole[i], bits);
  }
  for (const net::BitStream& message : malformed) Offer(ann, message, message.numberOfBitsUsed);
  EXPECT_EQ(Snapshot(*table), before);

  // The first answer that arrives is the one to this query, over the link that still stands.
  Table result;
  ASSERT_EQ(Query(ann, "t", nullptr, {}, result), ID_TABLE_QUERY_RESULT);
  EXPECT_EQ(Snapshot(result), before);
  EXPECT_FALSE(server_.IsBanned("127.0.0.2"));
}

TEST_F(DatabaseTest, AnswersAMissingTableOrARefusedPasswordBeforeTheBody) {
  database_.AddTable("t", true, true, true, "look", "", "drop", false, false, false, false, false);
  Client& ann = Connect("127.0.0.2");
  // Each request ends behind its header.
  for (const uint8_t id : {ID_TABLE_QUERY, ID_TABLE_ROW_UPDATE, ID_TABLE_ROW_REMOVE}) {
    Offer(ann, Message(id, CompressedText{"missing"}));
    EXPECT_NE(Await(ann, {ID_TABLE_NOT_FOUND}), nullptr) << int{id};
  }
  Offer(ann, Message(uint8_t{ID_TABLE_QUERY}, CompressedText{"t"}, false));
  EXPECT_NE(Await(ann, {ID_TABLE_PASSWORD_REJECTED}), nullptr);
  EXPECT_FALSE(server_.IsBanned("127.0.0.2"));

  Offer(ann,
        Message(uint8_t{ID_TABLE_ROW_REMOVE}, CompressedText{"t"}, true, CompressedText{"guess"}));
  EXPECT_NE(Await(ann, {ID_TABLE_PASSWORD_REJECTED}), nullptr);
  EXPECT_NE(Await(ann, {ID_DISCONNECT_NOTICE}), nullptr);
  EXPECT_TRUE(server_.IsBanned("127.0.0.2"));
}

TEST(DatabasePingTest, DropsTheRowsOfOwnersThatStopAnsweringAcrossTheClocksWrap) {
  // Close enough to the wrap of the millisecond clock that the rows' times wrap meanwhile.
  ManualClock clock((0x1'0000'0000 - 30'000) * int64_t{1000});
  NetPeer server;
  NetPeer live;
  ASSERT_TRUE(server.Initialize(1, 0, 1, "127.0.0.1"));
  ASSERT_TRUE(live.Initialize(1, 0, 1, "127.0.0.1"));
  const UdpSocket silent;
  LightweightDatabaseServer database;
  server.AddPlugin(&database);
  Table* table = database.AddTable("seen", false, true, false, "", "", "", false, false,
                                   /*removeRowOnPingFailure=*/true, false, false);
  ASSERT_EQ(table->ColumnCount(), 3u);
  const std::string liveId = SystemId(live.GetInternalID());
  const std::string silentId = SystemId(silent.Address());
  table->AddRow(1)->SetCell(0, 6, liveId.data());
  table->AddRow(2)->SetCell(0, 6, silentId.data());
  table->AddRow(3);
  table->AddRow(4)->SetCell(0, 4, silentId.data());

  // Each check pings the owners whose ping is due; only the live one answers.
  const auto pingRound = [&] {
    bool isAnswered = false;
    EXPECT_TRUE(WaitUntil([&] {
      while (Packet* packet = server.PopPacket()) {
        isAnswered |=
            packet->bytes[0] == ID_PONG_OFFLINE && packet->senderId == live.GetInternalID();
        server.FreePacket(packet);
      }
      live.FreePacket(live.PopPacket());
      return isAnswered;
    }));
  };
  pingRound();
  for (int round = 1; round <= 5; ++round) {
    clock.AdvanceMs(17'000);
    pingRound();
    EXPECT_EQ(RowIds(*table), round < 5 ? Ids({1, 2, 3, 4}) : Ids({1, 3, 4})) << round;
  }
  server.RemovePlugin(&database);
}

}  // namespace
