/*
 * Keeps named tables and serves remote requests on their rows under each table's permissions and
 * passwords. A request runs from OnReceive through Admit, which picks the table and may refuse, to
 * one of the Serve methods; of these only ServeQuery answers. Rows added for remote systems can
 * carry the sender's address in an extra column, which decides who may update them and whose rows
 * go after a disconnect or unanswered pings. Closed connections are first only noted in
 * closedSystems_, and OnReceive and Update remove their rows before other work. The ping checks
 * run only from Update, so it must be called regularly.
 */
#include "net_extensions/database/lightweight_database_server.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/random.h"
#include "base/text.h"
#include "net/peer/net_peer_interface.h"
#include "net/peer/packet.h"
#include "net/wire/message_ids.h"
#include "net_extensions/database/table_serializer.h"

namespace {

using Table = DataStructures::Table;
using DatabaseTable = LightweightDatabaseServer::DatabaseTable;

// Four address bytes and two port bytes.
constexpr size_t kSystemIdBytes = 6;

// Names and passwords are stored in this cut form. Lookups cut the same way, so a name that is too
// long still finds the table it was added under.
std::string_view Stored(std::string_view text) {
  return UpToTerminator(text).substr(0, LightweightDatabaseServer::kMaxStoredNameLength);
}

// The address bytes as `PlayerID` holds them, then the port in little-endian order.
std::string SystemIdBytes(PlayerID address) {
  std::string bytes(kSystemIdBytes, '\0');
  std::memcpy(bytes.data(), &address.binaryAddress, sizeof address.binaryAddress);
  // Port 8080 is 0x1F90, so byte 4 becomes 0x90 and byte 5 becomes 0x1F.
  bytes[4] = static_cast<char>(address.port & 0xFF);
  bytes[5] = static_cast<char>(address.port >> 8);
  return bytes;
}

// Rows that the application added may hold anything in the owner's column: only a value of the
// right size names an owner.
std::optional<PlayerID> OwnerOf(const DatabaseTable& table, const Table::Row& row) {
  // The application may have removed columns since.
  if (table.systemIdColumn == Table::kNoColumn ||
      static_cast<size_t>(table.systemIdColumn) >= row.cells.Size()) {
    return std::nullopt;
  }
  const Table::Cell& cell = row.cells[table.systemIdColumn];
  if (cell.isEmpty || cell.bytes.size() != kSystemIdBytes) return std::nullopt;
  PlayerID owner;
  std::memcpy(&owner.binaryAddress, cell.bytes.data(), sizeof owner.binaryAddress);
  // The casts to uint8_t matter where char is signed: 0x90 would otherwise widen to a negative
  // number, and its set high bits would overwrite the upper half of the port.
  owner.port = static_cast<uint16_t>(static_cast<uint8_t>(cell.bytes[4]) |
                                     static_cast<uint8_t>(cell.bytes[5]) << 8);
  // All ones names no system, and as a ping target it would be a broadcast.
  if (owner == UNASSIGNED_PLAYER_ID) return std::nullopt;
  return owner;
}

bool IsOwnedBy(const DatabaseTable& table, const Table::Row& row, PlayerID address) {
  // An empty optional equals no address, so a row without an owner belongs to nobody.
  return OwnerOf(table, row) == address;
}

// The server keeps these columns itself; ServeUpdate skips them, so a remote system cannot change
// a row's owner or its ping times.
bool IsSystemColumn(std::string_view name) {
  return name == LightweightDatabaseServer::kSystemIdColumn ||
         name == LightweightDatabaseServer::kLastPingResponseColumn ||
         name == LightweightDatabaseServer::kNextPingSendColumn;
}

// Adds from 0 to kIntervalJitterMs - 1 milliseconds, so that work planned at the same moment
// spreads out.
NetTime WithJitter(NetTime time) {
  return time + NextRandom() % LightweightDatabaseServer::kIntervalJitterMs;
}

void SetTime(Table::Row& row, int column, NetTime time) {
  // The cell holds a signed number; RunPingCheck casts it back to NetTime before it compares.
  row.SetCell(column, static_cast<int32_t>(time));
}

void Reply(NetPeerInterface& peer, PlayerID target, const net::BitStream& stream) {
  peer.SendStream(&stream, PacketPriority::High, PacketReliability::ReliableOrdered, 0, target,
                  false);
}

void Reply(NetPeerInterface& peer, PlayerID target, NetMessageId id) {
  net::BitStream stream;
  stream.Write(static_cast<uint8_t>(id));
  Reply(peer, target, stream);
}

template <typename Predicate>
void RemoveRowsWhere(Table& table, Predicate&& isDoomed) {
  // The ids are collected first, because removing a row during the walk would change the tree
  // under the iteration.
  std::vector<uint32_t> doomed;
  for (const auto entry : table.GetRows()) {
    if (isDoomed(*entry.value)) doomed.push_back(entry.key);
  }
  for (const uint32_t rowId : doomed) table.RemoveRow(rowId);
}

}  // namespace

Table* LightweightDatabaseServer::AddTable(std::string_view tableName, bool allowRemoteQuery,
                                           bool allowRemoteUpdate, bool allowRemoteRemove,
                                           std::string_view queryPassword,
                                           std::string_view updatePassword,
                                           std::string_view removePassword, bool oneRowPerSystem,
                                           bool onlyOwnRowsUpdatable, bool removeRowOnPingFailure,
                                           bool removeRowOnDisconnect, bool autoRowIds) {
  const std::string_view name = Stored(tableName);
  // The comparison uses the cut name, so two long names that differ only behind the limit count as
  // the same table, and the second is refused.
  if (name.empty() || tables_.contains(name)) return nullptr;

  auto record = std::make_unique<DatabaseTable>();
  DatabaseTable& table = *record;
  table.tableName = name;
  table.allowRemoteQuery = allowRemoteQuery;
  table.allowRemoteUpdate = allowRemoteUpdate;
  table.allowRemoteRemove = allowRemoteRemove;
  table.autoRowIds = autoRowIds;
  // An operation that is not allowed keeps an empty password. Admit then has nothing to compare
  // and drops the request at its permission check.
  if (allowRemoteQuery) table.queryPassword = Stored(queryPassword);
  if (allowRemoteUpdate) table.updatePassword = Stored(updatePassword);
  if (allowRemoteRemove) table.removePassword = Stored(removePassword);
  // These options concern rows that remote systems own, and such rows are added only by remote
  // updates.
  if (allowRemoteUpdate) {
    table.oneRowPerSystem = oneRowPerSystem;
    table.onlyOwnRowsUpdatable = onlyOwnRowsUpdatable;
    table.removeRowOnPingFailure = removeRowOnPingFailure;
    table.removeRowOnDisconnect = removeRowOnDisconnect;
  }
  if (oneRowPerSystem || onlyOwnRowsUpdatable || removeRowOnPingFailure || removeRowOnDisconnect) {
    table.systemIdColumn = table.table.AddColumn(kSystemIdColumn, Table::BINARY);
  }
  if (table.removeRowOnPingFailure) {
    table.lastPingResponseColumn = table.table.AddColumn(kLastPingResponseColumn, Table::NUMERIC);
    table.nextPingSendColumn = table.table.AddColumn(kNextPingSendColumn, Table::NUMERIC);
  }
  // The record lives in its own allocation, so the returned pointer stays good while other tables
  // come and go. RemoveTable for this table, or Clear, ends it.
  return &tables_.emplace(table.tableName, std::move(record)).first->second->table;
}

bool LightweightDatabaseServer::RemoveTable(std::string_view tableName) {
  const auto found = tables_.find(Stored(tableName));
  if (found == tables_.end()) return false;
  // Destroys the table with its rows; pointers that AddTable or GetTable gave for it are dead
  // afterwards.
  tables_.erase(found);
  return true;
}

LightweightDatabaseServer::DatabaseTable* LightweightDatabaseServer::FindTable(
    std::string_view tableName) {
  const auto found = tables_.find(Stored(tableName));
  return found == tables_.end() ? nullptr : found->second.get();
}

Table* LightweightDatabaseServer::GetTable(std::string_view tableName) {
  DatabaseTable* const table = FindTable(tableName);
  return table ? &table->table : nullptr;
}

const Table::RowTree::Page* LightweightDatabaseServer::FirstTableRowPage(
    std::string_view tableName) {
  const Table* const table = GetTable(tableName);
  return table ? table->FirstRowPage() : nullptr;
}

uint32_t LightweightDatabaseServer::TakeNextRowId(std::string_view tableName) {
  DatabaseTable* const table = FindTable(tableName);
  // The table must exist. The counter is the one that AddRowFor uses for automatic ids, so rows
  // that the application adds under ids from here do not collide with those of remote systems.
  assert(table != nullptr);
  return table->nextRowId++;
}

void LightweightDatabaseServer::Clear() { tables_.clear(); }

void LightweightDatabaseServer::OnConnectionClosed(NetPeerInterface* /*peer*/, PlayerID address) {
  // Only notes the address. The rows go at the next Update or OnReceive.
  closedSystems_.Add(address);
}

void LightweightDatabaseServer::RemoveClosedSystems() {
  // Runs before a packet is served: with oneRowPerSystem, a system that comes back on the same
  // address would otherwise be refused a new row because of its old one.
  for (const PlayerID address : closedSystems_.Take()) RemoveRowsOf(address);
}

void LightweightDatabaseServer::RemoveRowsOf(PlayerID address) {
  for (auto& entry : tables_) {
    const auto& table = entry.second;
    // Only tables that asked for it lose rows on a disconnect; elsewhere the rows stay.
    if (!table->removeRowOnDisconnect) continue;
    RemoveRowsWhere(table->table,
                    [&](const Table::Row& row) { return IsOwnedBy(*table, row, address); });
  }
}

void LightweightDatabaseServer::MarkAlive(PlayerID address) {
  // One reading of the clock serves all rows of the sender, in each table that checks pings.
  const NetTime now = GetClockMs();
  for (auto& [name, table] : tables_) {
    if (!table->removeRowOnPingFailure) continue;
    for (const auto entry : table->table.GetRows()) {
      if (IsOwnedBy(*table, *entry.value, address)) {
        SetTime(*entry.value, table->lastPingResponseColumn, now);
      }
    }
  }
}

void LightweightDatabaseServer::Update(NetPeerInterface* peer) {
  RemoveClosedSystems();
  const NetTime now = GetClockMs();
  for (auto& [name, table] : tables_) {
    if (table->removeRowOnPingFailure) RunPingCheck(*peer, *table, now);
  }
}

void LightweightDatabaseServer::RunPingCheck(NetPeerInterface& peer, DatabaseTable& table,
                                             NetTime now) {
  // The first call finds no time set and checks at once. Later calls return until the planned time
  // lies in the past.
  if (table.nextPingCheckTime && MsBetween(*table.nextPingCheckTime, now) <= 0) return;
  table.nextPingCheckTime = WithJitter(now + kPingCheckIntervalMs);

  const int lastColumn = table.lastPingResponseColumn;
  const int nextColumn = table.nextPingSendColumn;
  // The application may have removed columns since AddTable, so both stored indices must still lie
  // inside the table; otherwise it is not checked at all.
  if (std::min(lastColumn, nextColumn) < 0 ||
      static_cast<size_t>(std::max(lastColumn, nextColumn)) >= table.table.ColumnCount()) {
    return;
  }
  // An owned row that the application added without times starts its count now.
  for (const auto entry : table.table.GetRows()) {
    Table::Row& row = *entry.value;
    if (!OwnerOf(table, row)) continue;
    if (row.cells[lastColumn].isEmpty) SetTime(row, lastColumn, now);
    // The send test below wants a distance above zero. With now - 1 the distance is 1 and the ping
    // is due in this very pass; with now it would be 0 and wait for a later check.
    if (row.cells[nextColumn].isEmpty) SetTime(row, nextColumn, now - 1);
  }
  // Comes after the loop that fills in missing times, since an empty cell holds no time to
  // compare. Rows without an owner are never removed here.
  RemoveRowsWhere(table.table, [&](const Table::Row& row) {
    const auto lastResponse = static_cast<NetTime>(row.cells[lastColumn].intValue);
    return OwnerOf(table, row) && MsBetween(lastResponse, now) > kPingTimeoutMs;
  });

  // Walks the table again after the removal, so a system whose row has just timed out is not
  // pinged for it.
  for (const auto entry : table.table.GetRows()) {
    Table::Row& row = *entry.value;
    const std::optional<PlayerID> owner = OwnerOf(table, row);
    if (!owner || MsBetween(static_cast<NetTime>(row.cells[nextColumn].intValue), now) <= 0) {
      continue;
    }
    // An owner without a connection is pinged by address, and its answer comes back through
    // OnReceive to MarkAlive. A connected owner needs no ping: the connection itself counts as a
    // response.
    if (peer.GetIndexFromPlayerID(*owner) == -1) {
      peer.Ping(owner->FormatAddress(false).c_str(), owner->port, false);
    } else {
      SetTime(row, lastColumn, now);
    }
    // Set in both cases, so each owned row comes up again only after the interval and its jitter.
    SetTime(row, nextColumn, WithJitter(now + kPingIntervalMs));
  }
}

PluginReceiveResult LightweightDatabaseServer::OnReceive(NetPeerInterface* peer, Packet* packet) {
  RemoveClosedSystems();
  if (packet->byteLength == 0) return PluginReceiveResult::ContinueProcessing;
  const PlayerID sender = packet->senderId;
  switch (packet->bytes[0]) {
    case ID_DISCONNECT_NOTICE:
    case ID_CONNECTION_DROPPED:
      // Removes the rows at once but lets the notice travel on, since the application wants it
      // too.
      RemoveRowsOf(sender);
      return PluginReceiveResult::ContinueProcessing;
    case ID_PONG_OFFLINE:
      MarkAlive(sender);
      return PluginReceiveResult::ContinueProcessing;
    case ID_TABLE_QUERY:
    case ID_TABLE_ROW_UPDATE:
    case ID_TABLE_ROW_REMOVE:
      break;
    default:
      return PluginReceiveResult::ContinueProcessing;
  }

  // The stream borrows the packet's bytes and is only read.
  net::BitStream stream(packet->bytes, packet->byteLength, /*copy=*/false);
  // A packet that the application made itself may give no bit count.
  const uint32_t byteBits = 8 * packet->byteLength;
  // The bit count is held to the bytes that are there. For a packet of 10 bytes, a bitLength of 75
  // gives 75, while 0 and 90 both give 80.
  stream.SetBitsUsed(
      static_cast<int>(packet->bitLength ? std::min(packet->bitLength, byteBits) : byteBits));
  // Steps over the message id, because ReadHeader starts behind it.
  stream.SkipBits(8);
  const uint8_t id = packet->bytes[0];
  const Operation operation = id == ID_TABLE_QUERY        ? Operation::Query
                              : id == ID_TABLE_ROW_UPDATE ? Operation::Update
                                                          : Operation::Remove;
  // A sender learns of a missing table or a refused password before the body is read.
  const std::optional<database_wire::RequestHeader> header = database_wire::ReadHeader(stream);
  // A header that cannot be read gets no answer, as no table or password is known.
  DatabaseTable* const table = header ? Admit(*peer, sender, *header, operation) : nullptr;
  if (table && operation == Operation::Query) ServeQuery(*peer, sender, *table, stream);
  if (table && operation == Operation::Update) ServeUpdate(sender, *table, stream);
  if (table && operation == Operation::Remove) ServeRemove(*table, stream);
  // Table requests end here whether they were served, refused or malformed; the application does
  // not see them.
  return PluginReceiveResult::StopAndFree;
}

LightweightDatabaseServer::DatabaseTable* LightweightDatabaseServer::Admit(
    NetPeerInterface& peer, PlayerID sender, const database_wire::RequestHeader& header,
    Operation operation) {
  DatabaseTable* const table = FindTable(header.tableName);
  if (!table) {
    Reply(peer, sender, ID_TABLE_NOT_FOUND);
    return nullptr;
  }
  const std::string& password = operation == Operation::Query    ? table->queryPassword
                                : operation == Operation::Update ? table->updatePassword
                                                                 : table->removePassword;
  // An absent password differs from any text, so it is refused too. A table without a password for
  // this operation takes the request whatever was sent.
  if (!password.empty() && header.password != password) {
    Reply(peer, sender, ID_TABLE_PASSWORD_REJECTED);
    // Only a wrong password is punished, not a missing one. The notice makes the link send the
    // answer before it closes.
    if (header.password) {
      peer.AddToBanList(sender.FormatAddress(false).c_str(), kWrongPasswordBanMs);
      peer.CloseConnection(sender, true, 0);
    }
    return nullptr;
  }
  const bool isAllowed = operation == Operation::Query    ? table->allowRemoteQuery
                         : operation == Operation::Update ? table->allowRemoteUpdate
                                                          : table->allowRemoteRemove;
  // A correct request for a forbidden operation is dropped without an answer.
  return isAllowed ? table : nullptr;
}

void LightweightDatabaseServer::ServeQuery(NetPeerInterface& peer, PlayerID sender,
                                           DatabaseTable& table, net::BitStream& stream) {
  database_wire::QueryRequest request;
  if (!database_wire::ReadBody(stream, request)) return;

  // A filter on a column that is not there, or not of its type, restricts nothing.
  std::vector<Table::FilterCondition> conditions;
  for (const DatabaseFilter& filter : request.filters) {
    const int column = table.table.FindColumn(filter.columnName);
    if (column != Table::kNoColumn && table.table.GetColumnType(column) == filter.columnType) {
      // The condition points at the value inside request.filters, so request must stay alive and
      // unchanged until Query returns.
      conditions.push_back({static_cast<uint32_t>(column), &filter.cellValue, filter.operation});
    }
  }
  Table result;
  table.table.Query(request.columnIndices, conditions, request.rowIds, result);

  net::BitStream answer;
  answer.Write(static_cast<uint8_t>(ID_TABLE_QUERY_RESULT));
  TableSerializer::WriteTable(result, answer);
  // Sent once the body was read, even if no row matched, so the sender can tell an empty result
  // from a lost request.
  Reply(peer, sender, answer);
}

Table::Row* LightweightDatabaseServer::AddRowFor(DatabaseTable& table, PlayerID sender,
                                                 std::optional<uint32_t> rowId) {
  // Checked before an id is taken, so a refused sender uses up no number.
  if (table.oneRowPerSystem) {
    for (const auto entry : table.table.GetRows()) {
      if (IsOwnedBy(table, *entry.value, sender)) return nullptr;
    }
  }
  // Automatic ids replace whatever id the sender named. Without them the sender has to name one.
  if (table.autoRowIds) rowId = table.nextRowId++;
  if (!rowId) return nullptr;
  Table::Row* const row = table.table.AddRow(*rowId);
  if (!row) return nullptr;
  if (table.systemIdColumn != Table::kNoColumn &&
      (table.oneRowPerSystem || table.onlyOwnRowsUpdatable || table.removeRowOnPingFailure ||
       table.removeRowOnDisconnect)) {
    const std::string address = SystemIdBytes(sender);
    row->SetCell(table.systemIdColumn, static_cast<int32_t>(address.size()), address.data());
  }
  if (table.removeRowOnPingFailure) {
    const NetTime now = GetClockMs();
    SetTime(*row, table.lastPingResponseColumn, now);
    // The sender has just been heard from, so its first ping waits a full interval.
    SetTime(*row, table.nextPingSendColumn, now + kPingIntervalMs);
  }
  return row;
}

void LightweightDatabaseServer::ServeUpdate(PlayerID sender, DatabaseTable& table,
                                            net::BitStream& stream) {
  database_wire::UpdateRequest request;
  if (!database_wire::ReadBody(stream, request)) return;

  const uint8_t mode = request.updateMode;
  Table::Row* row = nullptr;
  // Only these two modes look for an existing row. With UPDATE_OR_ADD_ROW and id 7, row 7 is
  // changed if it is there; otherwise AddRowFor makes a row, under id 7 unless the table numbers
  // its own.
  if (request.rowId &&
      (mode == database_wire::UPDATE_EXISTING_ROW || mode == database_wire::UPDATE_OR_ADD_ROW)) {
    row = table.table.FindRow(*request.rowId);
  }
  // Must come before the step that adds a row: a row of another owner, or of none, ends the
  // request instead of leading to a new one.
  if (row && table.onlyOwnRowsUpdatable && !IsOwnedBy(table, *row, sender)) return;
  if (!row && mode == database_wire::UPDATE_EXISTING_ROW) return;
  if (!row) row = AddRowFor(table, sender, request.rowId);
  if (!row) return;

  for (const CellUpdate& update : request.updates) {
    const int column = table.table.FindColumn(update.columnName);
    // Skips just this cell; the other updates still apply, and a row added above stays even if
    // each cell is skipped.
    if (column == Table::kNoColumn || IsSystemColumn(update.columnName)) continue;
    Table::Cell& cell = row->cells[column];
    // Clearing ignores the sent type. A value of another type than the column's leaves the cell as
    // it was.
    if (update.cellValue.isEmpty) {
      cell.Clear();
    } else if (table.table.GetColumnType(column) == update.columnType) {
      cell = update.cellValue;
    }
  }
}

void LightweightDatabaseServer::ServeRemove(DatabaseTable& table, net::BitStream& stream) {
  database_wire::RemoveRequest request;
  // Removal has its own permission and password, so it does not ask who owns the row.
  if (database_wire::ReadBody(stream, request)) table.table.RemoveRow(request.rowId);
}
