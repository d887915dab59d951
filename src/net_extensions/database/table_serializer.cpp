#include "net_extensions/database/table_serializer.h"

#include <cassert>
#include <string>

#include "net/wire/message_writer.h"
#include "net/wire/string_compressor.h"

namespace {

using Table = DataStructures::Table;

// The compressor's limits count a terminator.
constexpr int kNameChars = Table::kMaxColumnNameLength + 1;
constexpr int kTextChars = 65535;

bool ReadNumber(net::BitStream& stream, Table::Cell& cell) {
  int32_t number = 0;
  if (!stream.Read(number)) return false;
  cell.Set(number);
  return true;
}

bool ReadText(net::BitStream& stream, Table::Cell& cell) {
  std::string text;
  if (!StringCompressor::Reference()->DecodeFromStream(text, kTextChars, stream)) return false;
  cell.Set(text.c_str());
  return true;
}

bool ReadBlock(net::BitStream& stream, Table::Cell& cell) {
  uint32_t length = 0;
  if (!stream.Read(length) || length > TableSerializer::kMaxBlockBytes) return false;
  stream.AlignRead();
  const auto byteCount = static_cast<int32_t>(length);
  if (byteCount > stream.UnreadBits() / 8) return false;
  cell.Set(stream.buffer + stream.readOffset / 8, byteCount);
  stream.SkipBits(8 * byteCount);
  return true;
}

}  // namespace

void TableSerializer::SerializeCell(net::BitStream& stream, const Table::Cell& cell,
                                    Table::ColumnType columnType) {
  stream.Write(cell.isEmpty);
  if (cell.isEmpty) return;
  if (columnType == Table::NUMERIC) {
    stream.Write(cell.intValue);
  } else if (columnType == Table::STRING) {
    WriteFields(stream, CompressedText{cell.bytes, kTextChars});
  } else {
    assert(columnType == DataStructures::Table::BINARY);
    stream.Write(static_cast<uint32_t>(cell.bytes.size()));
    stream.AlignWrite();
    stream.WriteBytes(cell.bytes);
  }
}

bool TableSerializer::DeserializeCell(net::BitStream& stream, Table::Cell& cell,
                                      Table::ColumnType columnType) {
  cell.Clear();
  bool isEmpty = false;
  if (!Table::IsColumnType(columnType) || !stream.Read(isEmpty)) return false;
  if (isEmpty) return true;
  if (columnType == Table::NUMERIC) return ReadNumber(stream, cell);
  return columnType == Table::STRING ? ReadText(stream, cell) : ReadBlock(stream, cell);
}

void TableSerializer::WriteColumn(const Table::Column& column, net::BitStream& stream) {
  WriteFields(stream, CompressedText{column.name, kNameChars},
              static_cast<uint8_t>(column.columnType));
}

bool TableSerializer::ReadColumn(net::BitStream& stream, Table::Column& column) {
  uint8_t type = 0;
  if (!StringCompressor::Reference()->DecodeFromStream(column.name, kNameChars, stream) ||
      !stream.Read(type)) {
    return false;
  }
  column.columnType = static_cast<Table::ColumnType>(type);
  return Table::IsColumnType(column.columnType);
}

void TableSerializer::WriteRow(const Table::Row& row, uint32_t rowId,
                               std::span<const Table::Column> columns, net::BitStream& stream) {
  stream.Write(rowId);
  for (size_t i = 0; i < columns.size(); ++i) {
    SerializeCell(stream, row.cells[i], columns[i].columnType);
  }
}

bool TableSerializer::ReadRow(net::BitStream& stream, Table& table) {
  uint32_t rowId = 0;
  Table::Row* const row = stream.Read(rowId) ? table.AddRow(rowId) : nullptr;
  if (!row) return false;
  for (size_t i = 0; i < table.ColumnCount(); ++i) {
    if (!DeserializeCell(stream, row->cells[i], table.GetColumnType(i))) {
      table.RemoveRow(rowId);
      return false;
    }
  }
  return true;
}

void TableSerializer::WriteTable(const Table& table, net::BitStream& stream) {
  // Where no peer holds the compressor, each text would otherwise build its code anew.
  const StringCompressor::Reference compressor;
  stream.Write(static_cast<uint32_t>(table.ColumnCount()));
  for (const Table::Column& column : table.GetColumns()) WriteColumn(column, stream);
  stream.Write(static_cast<uint32_t>(table.RowCount()));
  for (const auto entry : table.GetRows()) {
    WriteRow(*entry.value, entry.key, table.GetColumns(), stream);
  }
}

bool TableSerializer::ReadTable(std::span<const uint8_t> data, Table& table) {
  if (data.size() > net::BitStream::kMaxBytes) return false;
  const StringCompressor::Reference compressor;
  // The stream borrows the bytes and is only read.
  net::BitStream stream(const_cast<uint8_t*>(data.data()), static_cast<unsigned>(data.size()),
                        /*copy=*/false);

  uint32_t columnCount = 0;
  if (!stream.Read(columnCount) || columnCount > kMaxColumns) return false;
  table.Clear();
  Table::Column column;
  for (uint32_t i = 0; i < columnCount; ++i) {
    if (!ReadColumn(stream, column)) return false;
    // A column whose name arrives empty is not added, and the rows carry no cell for it.
    table.AddColumn(column.name, column.columnType);
  }

  uint32_t rowCount = 0;
  if (!stream.Read(rowCount) || rowCount > kMaxRows) return false;
  while (table.RowCount() < rowCount) {
    if (!ReadRow(stream, table)) return false;
  }
  return true;
}
