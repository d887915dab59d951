// The wire form of a table and of its parts. It has no state, so any thread may use it.
//
//   table   uint32 column count, the columns, uint32 row count, the rows by ascending id
//   column  compressed name, uint8 type
//   row     uint32 id, a cell for each column
//   cell    one bit, set when it is empty; otherwise an int32, a compressed text, or a uint32
//           length and, from the next byte boundary, that many bytes
#pragma once

#include <cstdint>
#include <span>

#include "net/wire/bit_stream.h"
#include "net_extensions/database/table.h"

class TableSerializer {
 public:
  using Table = DataStructures::Table;

  // What a reader accepts.
  static constexpr uint32_t kMaxColumns = 10'000;
  static constexpr uint32_t kMaxRows = 100'000;
  static constexpr uint32_t kMaxBlockBytes = 10'000'000;

  static void SerializeCell(net::BitStream& stream, const Table::Cell& cell,
                            Table::ColumnType columnType);
  // Leaves the cell empty when it fails, as it does for an unknown type.
  [[nodiscard]] static bool DeserializeCell(net::BitStream& stream, Table::Cell& cell,
                                            Table::ColumnType columnType);

  static void WriteColumn(const Table::Column& column, net::BitStream& stream);
  // Fails for an unknown type, but accepts an empty name.
  [[nodiscard]] static bool ReadColumn(net::BitStream& stream, Table::Column& column);

  static void WriteRow(const Table::Row& row, uint32_t rowId,
                       std::span<const Table::Column> columns, net::BitStream& stream);
  // Adds the row to `table`. False, with nothing added, when it is malformed or its id is taken.
  [[nodiscard]] static bool ReadRow(net::BitStream& stream, Table& table);

  static void WriteTable(const Table& table, net::BitStream& stream);
  // Replaces the contents of `table` once the column count is accepted. A column whose name
  // arrives empty is left out, and the rows are read with the columns that were added. After a
  // later failure the table holds the columns and rows read until then.
  [[nodiscard]] static bool ReadTable(std::span<const uint8_t> data, Table& table);
};
