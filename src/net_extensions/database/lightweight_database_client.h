// Asks a database server to query a table, to update or add a row, or to remove a row. It only
// sends: the answers (`ID_TABLE_QUERY_RESULT` with the table as `TableSerializer::ReadTable`
// reads it, `ID_TABLE_NOT_FOUND`, `ID_TABLE_PASSWORD_REJECTED`) reach the application as packets.
// Used on the thread that pumps its peer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "net/peer/plugin_interface.h"
#include "net_extensions/database/lightweight_database_common.h"

class LightweightDatabaseClient : public PluginInterface {
 public:
  void OnPluginAdded(NetPeerInterface* peer) override { peer_ = peer; }
  void OnPluginRemoved(NetPeerInterface* /*peer*/) override { peer_ = nullptr; }

  // Each sends to `target`, or with `broadcast` to every system but `target`. Nothing is sent, and
  // the result is false, while the client is not attached or for an empty table name. Lists
  // longer than 255 entries are cut, and so are names and passwords longer than 31 characters.
  bool QueryTable(std::string_view tableName, const char* queryPassword,
                  std::span<const uint32_t> columnIndices, std::span<const DatabaseFilter> filters,
                  std::span<const uint32_t> rowIds, PlayerID target, bool broadcast);
  // Also nothing without updates. See `database_wire::UpdateMode`.
  bool UpdateRow(std::string_view tableName, const char* updatePassword, uint8_t updateMode,
                 bool hasRowId, uint32_t rowId, std::span<const CellUpdate> updates,
                 PlayerID target, bool broadcast);
  bool RemoveRow(std::string_view tableName, const char* removePassword, uint32_t rowId,
                 PlayerID target, bool broadcast);

 private:
  bool Send(const net::BitStream& stream, PlayerID target, bool broadcast);

  NetPeerInterface* peer_ = nullptr;
};
