// The requests that a database client sends to a database server, and the records inside them. The
// client writes them and the server reads them with the same functions, so the two cannot differ.
// Plain values without state: any thread may use them.
//
//   header  compressed table name, one bit, set when a compressed password follows
//   86      header, uint8 column count and uint32 indices, uint8 filter count and the filters,
//           uint8 row id count and uint32 ids
//   87      header, uint8 mode, one bit and, when set, a uint32 row id, uint8 count and the updates
//   88      header, uint32 row id
//   filter  compressed column name, uint8 type, uint8 operation, then a cell unless the operation
//           tests for emptiness
//   update  compressed column name, uint8 type, a cell (an empty one clears)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/wire/bit_stream.h"
#include "net_extensions/database/table.h"

// A condition on one column, which the server finds by name.
struct DatabaseFilter {
  using Table = DataStructures::Table;

  // The value must hold something unless the operation tests for emptiness.
  void Serialize(net::BitStream& stream) const;
  // False when a field is cut short or the type is unknown.
  [[nodiscard]] bool Deserialize(net::BitStream& stream);

  Table::Cell cellValue;
  Table::FilterOperation operation = Table::FILTER_EQUAL;
  Table::ColumnType columnType = Table::NUMERIC;
  std::string columnName;
};

// A new value for one cell of a row, found by column name.
struct CellUpdate {
  using Table = DataStructures::Table;

  void Serialize(net::BitStream& stream) const;
  [[nodiscard]] bool Deserialize(net::BitStream& stream);

  Table::Cell cellValue;  // Empty asks for the cell to be cleared.
  Table::ColumnType columnType = Table::NUMERIC;
  std::string columnName;
};

namespace database_wire {

// The longest table name, password and column name that a request carries.
inline constexpr size_t kMaxNameLength = 31;
// A request holds at most this many indices, filters, row ids or updates.
inline constexpr size_t kMaxListLength = 255;

enum UpdateMode : uint8_t {
  UPDATE_EXISTING_ROW,
  UPDATE_OR_ADD_ROW,
  ADD_NEW_ROW,  // So is every other value.
};

struct RequestHeader {
  std::string tableName;
  std::optional<std::string> password;  // Absent when none was sent.
};

struct QueryRequest {
  RequestHeader header;
  std::vector<uint32_t> columnIndices;
  std::vector<DatabaseFilter> filters;
  std::vector<uint32_t> rowIds;
};

struct UpdateRequest {
  RequestHeader header;
  uint8_t updateMode = ADD_NEW_ROW;
  std::optional<uint32_t> rowId;
  std::vector<CellUpdate> updates;
};

struct RemoveRequest {
  RequestHeader header;
  uint32_t rowId = 0;
};

// Each writes the whole message, its id first; names and passwords are cut to fit, lists to
// `kMaxListLength`. A null or empty password is sent as none.
void WriteQuery(net::BitStream& stream, std::string_view tableName, const char* password,
                std::span<const uint32_t> columnIndices, std::span<const DatabaseFilter> filters,
                std::span<const uint32_t> rowIds);
void WriteUpdate(net::BitStream& stream, std::string_view tableName, const char* password,
                 uint8_t updateMode, std::optional<uint32_t> rowId,
                 std::span<const CellUpdate> updates);
void WriteRemove(net::BitStream& stream, std::string_view tableName, const char* password,
                 uint32_t rowId);

// The readers give nothing, or false, when any field is cut short or malformed; only a missing
// password bit or row id bit counts as a clear one: clients may leave them out.
//
// The header, from behind the message id.
std::optional<RequestHeader> ReadHeader(net::BitStream& stream);
// The rest of a request, from behind its header, into all but `request.header`. A server reads the
// header alone first, so that it answers a request for a missing table or with a refused password
// even when the body is cut short.
[[nodiscard]] bool ReadBody(net::BitStream& stream, QueryRequest& request);
[[nodiscard]] bool ReadBody(net::BitStream& stream, UpdateRequest& request);
[[nodiscard]] bool ReadBody(net::BitStream& stream, RemoveRequest& request);
// The header and the body, from behind the message id.
std::optional<QueryRequest> ReadQuery(net::BitStream& stream);
std::optional<UpdateRequest> ReadUpdate(net::BitStream& stream);
std::optional<RemoveRequest> ReadRemove(net::BitStream& stream);

}  // namespace database_wire
