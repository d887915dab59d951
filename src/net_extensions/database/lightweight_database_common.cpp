/*
 * Writes and reads the three database requests and the filter and update records inside them. Each
 * writer puts down the message id and header, then the body; ReadHeader and the ReadBody overloads
 * take the fields back in the same order, with the id already skipped by the caller. The format
 * has no field tags, so a change to a writer needs the same change in its reader. Readers stop at
 * the first field that fails, and the combined ones then return nothing.
 */
#include "net_extensions/database/lightweight_database_common.h"

#include <algorithm>
#include <cassert>

#include "net/wire/message_ids.h"
#include "net/wire/message_writer.h"
#include "net/wire/string_compressor.h"
#include "net_extensions/database/table_serializer.h"

namespace {

using Table = DataStructures::Table;
using namespace database_wire;

// The compressor's limits count a terminator.
constexpr int kNameChars = kMaxNameLength + 1;

// WriteName and ReadName must use the same limit, kNameChars, which is 32: 31 characters and the
// terminator.
void WriteName(net::BitStream& stream, std::string_view name) {
  WriteFields(stream, CompressedText{name, kNameChars});
}

bool ReadName(net::BitStream& stream, std::string& name) {
  return StringCompressor::Reference()->DecodeFromStream(name, kNameChars, stream);
}

// The byte comes from the sender, so it is checked before a cell is decoded by this type.
bool ReadColumnType(net::BitStream& stream, Table::ColumnType& columnType) {
  uint8_t type = 0;
  if (!stream.Read(type)) return false;
  columnType = static_cast<Table::ColumnType>(type);
  return Table::IsColumnType(columnType);
}

// Writer and reader both ask this, so they agree on whether a cell follows the operation.
bool NeedsValue(Table::FilterOperation operation) {
  return operation != Table::FILTER_IS_EMPTY && operation != Table::FILTER_IS_NOT_EMPTY;
}

void WriteHeader(net::BitStream& stream, NetMessageId id, std::string_view tableName,
                 const char* password) {
  stream.Write(static_cast<uint8_t>(id));
  WriteName(stream, tableName);
  // A null and an empty password look alike on the wire: one clear bit and no text.
  const bool hasPassword = password != nullptr && *password != '\0';
  stream.Write(hasPassword);
  if (hasPassword) WriteName(stream, password);
}

// Nothing unless the whole request was read.
template <typename Request>
std::optional<Request> ReadRequest(net::BitStream& stream) {
  const StringCompressor::Reference compressor;
  std::optional<RequestHeader> header = ReadHeader(stream);
  Request request;
  // The body is read only behind a good header, since it starts where the header ends.
  if (!header || !ReadBody(stream, request)) return std::nullopt;
  request.header = std::move(*header);
  return request;
}

// Keeps the count within its uint8. Uncapped, a list of 300 would announce 300 - 256 = 44 entries
// and still write 300, and the reader would take the rest for the next field.
template <typename T>
std::span<const T> Capped(std::span<const T> list) {
  return list.first(std::min(list.size(), kMaxListLength));
}

void WriteIds(net::BitStream& stream, std::span<const uint32_t> ids) {
  ids = Capped(ids);
  stream.Write(static_cast<uint8_t>(ids.size()));
  for (const uint32_t id : ids) stream.Write(id);
}

bool ReadIds(net::BitStream& stream, std::vector<uint32_t>& ids) {
  uint8_t count = 0;
  if (!stream.Read(count)) return false;
  // The count is one byte, so a message can ask for at most 255 entries here, however short it is.
  ids.resize(count);
  // Stops at the first failed read, which leaves the list partly filled; the caller must then drop
  // the request. An empty list succeeds.
  return std::ranges::all_of(ids, [&](uint32_t& id) { return stream.Read(id); });
}

template <typename Record>
void WriteRecords(net::BitStream& stream, std::span<const Record> records) {
  records = Capped(records);
  stream.Write(static_cast<uint8_t>(records.size()));
  for (const Record& record : records) record.Serialize(stream);
}

template <typename Record>
bool ReadRecords(net::BitStream& stream, std::vector<Record>& records) {
  uint8_t count = 0;
  if (!stream.Read(count)) return false;
  records.resize(count);
  return std::ranges::all_of(records, [&](Record& record) { return record.Deserialize(stream); });
}

}  // namespace

void DatabaseFilter::Serialize(net::BitStream& stream) const {
  WriteName(stream, columnName);
  WriteFields(stream, static_cast<uint8_t>(columnType), static_cast<uint8_t>(operation));
  if (!NeedsValue(operation)) return;
  assert(cellValue.isEmpty == false);
  TableSerializer::SerializeCell(stream, cellValue, columnType);
}

bool DatabaseFilter::Deserialize(net::BitStream& stream) {
  uint8_t operationByte = 0;
  // An emptiness test brings no cell, so a value from earlier use of this object must not stay.
  cellValue.Clear();
  if (!ReadName(stream, columnName) || !ReadColumnType(stream, columnType) ||
      !stream.Read(operationByte)) {
    return false;
  }
  operation = static_cast<Table::FilterOperation>(operationByte);
  return !NeedsValue(operation) || TableSerializer::DeserializeCell(stream, cellValue, columnType);
}

void CellUpdate::Serialize(net::BitStream& stream) const {
  WriteName(stream, columnName);
  stream.Write(static_cast<uint8_t>(columnType));
  // Written even when empty, unlike a filter's cell, because an empty one is itself the request to
  // clear.
  TableSerializer::SerializeCell(stream, cellValue, columnType);
}

bool CellUpdate::Deserialize(net::BitStream& stream) {
  cellValue.Clear();
  // The order of the operands is the order on the wire, and the type has to be known before the
  // cell can be decoded.
  return ReadName(stream, columnName) && ReadColumnType(stream, columnType) &&
         TableSerializer::DeserializeCell(stream, cellValue, columnType);
}

namespace database_wire {

void WriteQuery(net::BitStream& stream, std::string_view tableName, const char* password,
                std::span<const uint32_t> columnIndices, std::span<const DatabaseFilter> filters,
                std::span<const uint32_t> rowIds) {
  const StringCompressor::Reference compressor;
  WriteHeader(stream, ID_TABLE_QUERY, tableName, password);
  WriteIds(stream, columnIndices);
  WriteRecords(stream, filters);
  WriteIds(stream, rowIds);
}

void WriteUpdate(net::BitStream& stream, std::string_view tableName, const char* password,
                 uint8_t updateMode, std::optional<uint32_t> rowId,
                 std::span<const CellUpdate> updates) {
  const StringCompressor::Reference compressor;
  WriteHeader(stream, ID_TABLE_ROW_UPDATE, tableName, password);
  // The bit tells the reader whether four bytes of row id come before the updates.
  WriteFields(stream, updateMode, rowId.has_value());
  if (rowId) stream.Write(*rowId);
  WriteRecords(stream, updates);
}

void WriteRemove(net::BitStream& stream, std::string_view tableName, const char* password,
                 uint32_t rowId) {
  const StringCompressor::Reference compressor;
  WriteHeader(stream, ID_TABLE_ROW_REMOVE, tableName, password);
  stream.Write(rowId);
}

std::optional<RequestHeader> ReadHeader(net::BitStream& stream) {
  const StringCompressor::Reference compressor;
  RequestHeader header;
  bool hasPassword = false;
  if (!ReadName(stream, header.tableName)) return std::nullopt;
  // A request that ends here sent no password.
  if (stream.Read(hasPassword) && hasPassword) {
    // The password is made present before it is decoded, so a sent but empty one still differs
    // from none.
    if (!ReadName(stream, header.password.emplace())) return std::nullopt;
  }
  return header;
}

bool ReadBody(net::BitStream& stream, QueryRequest& request) {
  const StringCompressor::Reference compressor;
  // Indices, filters and row ids, as WriteQuery lays them down. A failure leaves the earlier lists
  // filled.
  return ReadIds(stream, request.columnIndices) && ReadRecords(stream, request.filters) &&
         ReadIds(stream, request.rowIds);
}

bool ReadBody(net::BitStream& stream, UpdateRequest& request) {
  const StringCompressor::Reference compressor;
  if (!stream.Read(request.updateMode)) return false;
  bool hasRowId = false;
  // A request that ends here names no row.
  if (stream.Read(hasRowId) && hasRowId && !stream.Read(request.rowId.emplace())) return false;
  return ReadRecords(stream, request.updates);
}

bool ReadBody(net::BitStream& stream, RemoveRequest& request) { return stream.Read(request.rowId); }

std::optional<QueryRequest> ReadQuery(net::BitStream& stream) {
  return ReadRequest<QueryRequest>(stream);
}

std::optional<UpdateRequest> ReadUpdate(net::BitStream& stream) {
  return ReadRequest<UpdateRequest>(stream);
}

std::optional<RemoveRequest> ReadRemove(net::BitStream& stream) {
  return ReadRequest<RemoveRequest>(stream);
}

}  // namespace database_wire
