/*
 * Turns each table request into one bit stream and sends it through the peer that this plugin is
 * attached to. The public methods share one path: refuse what cannot make a request, let
 * database_wire write the whole message, then hand the stream to Send. No request is remembered,
 * so nothing here matches answers to questions.
 */
#include "net_extensions/database/lightweight_database_client.h"

#include <optional>

#include "base/text.h"
#include "net/peer/net_peer_interface.h"

bool LightweightDatabaseClient::QueryTable(std::string_view tableName, const char* queryPassword,
                                           std::span<const uint32_t> columnIndices,
                                           std::span<const DatabaseFilter> filters,
                                           std::span<const uint32_t> rowIds, PlayerID target,
                                           bool broadcast) {
  if (!peer_ || UpToTerminator(tableName).empty()) return false;
  net::BitStream stream;
  database_wire::WriteQuery(stream, tableName, queryPassword, columnIndices, filters, rowIds);
  return Send(stream, target, broadcast);
}

bool LightweightDatabaseClient::UpdateRow(std::string_view tableName, const char* updatePassword,
                                          uint8_t updateMode, bool hasRowId, uint32_t rowId,
                                          std::span<const CellUpdate> updates, PlayerID target,
                                          bool broadcast) {
  if (!peer_ || UpToTerminator(tableName).empty() || updates.empty()) return false;
  net::BitStream stream;
  database_wire::WriteUpdate(stream, tableName, updatePassword, updateMode,
                             hasRowId ? std::optional(rowId) : std::nullopt, updates);
  return Send(stream, target, broadcast);
}

bool LightweightDatabaseClient::RemoveRow(std::string_view tableName, const char* removePassword,
                                          uint32_t rowId, PlayerID target, bool broadcast) {
  if (!peer_ || UpToTerminator(tableName).empty()) return false;
  net::BitStream stream;
  database_wire::WriteRemove(stream, tableName, removePassword, rowId);
  return Send(stream, target, broadcast);
}

bool LightweightDatabaseClient::Send(const net::BitStream& stream, PlayerID target,
                                     bool broadcast) {
  // The callers have already checked peer_. All requests go out reliable and ordered with the same
  // settings, so an update and a later removal of the same row reach the target in that order.
  return peer_->SendStream(&stream, PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                           target, broadcast);
}
