// Serves named in-memory tables to database clients: it answers queries with the result table,
// adds and updates rows, and removes them. A table may tie each row that a client adds to that
// system, drop such rows when the system disconnects, and ping their owners and drop the rows of
// an owner that stays silent.
//
// The application and the hooks that read packets use the tables on the thread that pumps the
// peer. The network thread only hands over the addresses of closed connections, whose rows go at
// the start of the next pump.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "net/peer/plugin_interface.h"
#include "net_extensions/closed_connections.h"
#include "net_extensions/database/lightweight_database_common.h"
#include "net_extensions/database/table.h"

class LightweightDatabaseServer : public PluginInterface {
 public:
  using Table = DataStructures::Table;

  // Names and passwords are kept to this many characters. Requests carry at most 31, so longer
  // ones can be matched only by the application's own calls.
  static constexpr size_t kMaxStoredNameLength = 32;

  // The columns that the server keeps itself; remote updates never change them.
  static constexpr std::string_view kSystemIdColumn = "__systemId";
  static constexpr std::string_view kLastPingResponseColumn = "__lastPingResponseTime";
  static constexpr std::string_view kNextPingSendColumn = "__nextPingSendTime";

  // A row's owner is silent for longer than this before the row goes.
  static constexpr int32_t kPingTimeoutMs = 75'000;
  static constexpr NetTime kPingIntervalMs = 15'000;
  static constexpr NetTime kPingCheckIntervalMs = 1'000;
  // Added to both intervals, so that the pings of many tables spread out.
  static constexpr uint32_t kIntervalJitterMs = 1'000;
  static constexpr uint32_t kWrongPasswordBanMs = 1'000;

  struct DatabaseTable {
    bool allowRemoteUpdate = false;
    bool allowRemoteQuery = false;
    bool allowRemoteRemove = false;
    std::string updatePassword;  // Empty: none.
    std::string queryPassword;
    std::string removePassword;
    bool oneRowPerSystem = false;
    bool onlyOwnRowsUpdatable = false;
    bool removeRowOnPingFailure = false;
    bool removeRowOnDisconnect = false;
    bool autoRowIds = false;
    std::string tableName;
    uint32_t nextRowId = 0;
    int systemIdColumn = Table::kNoColumn;
    int lastPingResponseColumn = Table::kNoColumn;
    int nextPingSendColumn = Table::kNoColumn;
    std::optional<NetTime> nextPingCheckTime;  // None: due at once.
    Table table;
  };

  // Orders the tables by name, byte by byte, so case matters.
  struct DatabaseTableComp {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a < b; }
  };

  LightweightDatabaseServer() = default;
  LightweightDatabaseServer(const LightweightDatabaseServer&) = delete;
  LightweightDatabaseServer& operator=(const LightweightDatabaseServer&) = delete;

  // Null for an empty name or one that is taken. A password counts only with its permission, and
  // the four row options only when remote updates are allowed; the owner's column is added when
  // any of them was asked for, the two ping columns when pings are on. The application may then
  // add columns and rows of its own.
  Table* AddTable(std::string_view tableName, bool allowRemoteQuery, bool allowRemoteUpdate,
                  bool allowRemoteRemove, std::string_view queryPassword,
                  std::string_view updatePassword, std::string_view removePassword,
                  bool oneRowPerSystem, bool onlyOwnRowsUpdatable, bool removeRowOnPingFailure,
                  bool removeRowOnDisconnect, bool autoRowIds);
  bool RemoveTable(std::string_view tableName);
  Table* GetTable(std::string_view tableName);
  // Null without such a table or without rows.
  const Table::RowTree::Page* FirstTableRowPage(std::string_view tableName);
  // The next automatic row id of a table that exists; it is used up.
  uint32_t TakeNextRowId(std::string_view tableName);
  void Clear();

  // Pings owners and drops the rows of silent ones.
  void Update(NetPeerInterface* peer) override;
  // Serves 86 to 88, which it consumes, and follows the owners' connections.
  PluginReceiveResult OnReceive(NetPeerInterface* peer, Packet* packet) override;
  // On the network thread.
  void OnConnectionClosed(NetPeerInterface* peer, PlayerID address) override;

 private:
  enum class Operation { Query, Update, Remove };

  DatabaseTable* FindTable(std::string_view tableName);
  // The table that a request may use, or null once it has been refused (with an answer, where
  // the sender is owed one).
  DatabaseTable* Admit(NetPeerInterface& peer, PlayerID sender,
                       const database_wire::RequestHeader& header, Operation operation);

  // Each reads its body from behind the header of a request that `Admit` let through.
  void ServeQuery(NetPeerInterface& peer, PlayerID sender, DatabaseTable& table,
                  net::BitStream& stream);
  void ServeUpdate(PlayerID sender, DatabaseTable& table, net::BitStream& stream);
  void ServeRemove(DatabaseTable& table, net::BitStream& stream);
  Table::Row* AddRowFor(DatabaseTable& table, PlayerID sender, std::optional<uint32_t> rowId);

  void RemoveRowsOf(PlayerID address);
  void MarkAlive(PlayerID address);
  void RunPingCheck(NetPeerInterface& peer, DatabaseTable& table, NetTime now);
  void RemoveClosedSystems();

  std::map<std::string, std::unique_ptr<DatabaseTable>, DatabaseTableComp> tables_;

  ClosedConnections closedSystems_;
};
