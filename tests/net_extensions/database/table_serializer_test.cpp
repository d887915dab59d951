#include "net_extensions/database/table_serializer.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "net/wire/message_writer.h"
#include "net/wire/string_compressor.h"

namespace {

using DataStructures::Table;
using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const net::BitStream& stream) {
  return {stream.Bytes().begin(), stream.Bytes().end()};
}

template <typename... Fields>
Bytes Message(Fields... fields) {
  net::BitStream stream;
  WriteFields(stream, fields...);
  return BytesOf(stream);
}

Bytes Serialized(const Table& table) {
  net::BitStream stream;
  TableSerializer::WriteTable(table, stream);
  return BytesOf(stream);
}

void FillSample(Table& table) {
  table.AddColumn("name", Table::STRING);
  table.AddColumn("score", Table::NUMERIC);
  table.AddColumn("avatar", Table::BINARY);
  table.AddRow(9)->SetCell(0, "");
  table.UpdateCell(9, 2, 2, "\0\xFF");
  table.AddRow(4)->SetCell(0, "Ann");
  table.UpdateCell(4, 1, -2);
}

TEST(TableSerializer, CellsHaveTheirWireForm) {
  const struct {
    Table::ColumnType type;
    Table::Cell cell;
    int bits;
    Bytes bytes;
  } kCases[] = {
      {Table::BINARY, {}, 1, {0x80}},
      {Table::NUMERIC, {0x01020304, nullptr, Table::NUMERIC}, 33, {0x02, 0x01, 0x81, 0x00, 0x80}},
      {Table::STRING, {0, "", Table::STRING}, 7, {0x60}},
      {Table::BINARY, {2, "ab", Table::BINARY}, 56, {0x01, 0, 0, 0, 0, 'a', 'b'}},
      {Table::BINARY, {0, "", Table::BINARY}, 40, {0, 0, 0, 0, 0}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(&test - kCases);
    net::BitStream stream;
    TableSerializer::SerializeCell(stream, test.cell, test.type);
    EXPECT_EQ(stream.numberOfBitsUsed, test.bits);
    EXPECT_EQ(BytesOf(stream), test.bytes);

    Table::Cell cell(0, "stale", Table::STRING);
    ASSERT_TRUE(TableSerializer::DeserializeCell(stream, cell, test.type));
    EXPECT_EQ(stream.readOffset, test.bits);
    EXPECT_EQ(cell.isEmpty, test.cell.isEmpty);
    EXPECT_EQ(cell.intValue, test.cell.intValue);
    EXPECT_EQ(cell.bytes, test.cell.bytes);
  }
}

TEST(TableSerializer, RefusesACellOfUnknownTypeOrAnOversizedBlock) {
  Table::Cell cell;
  net::BitStream emptyCell(Bytes{0x80});
  EXPECT_FALSE(TableSerializer::DeserializeCell(emptyCell, cell, Table::ColumnType{3}));

  const std::string block(10'000'001, 'x');
  for (const uint32_t length : {10'000'000u, 10'000'001u, 0xFFFFFFFFu}) {
    net::BitStream stream;
    WriteFields(stream, false, length, LowBits{0, 7}, std::string_view(block));
    EXPECT_EQ(TableSerializer::DeserializeCell(stream, cell, Table::BINARY), length == 10'000'000);
    EXPECT_EQ(cell.isEmpty, length != 10'000'000);
  }
}

TEST(TableSerializer, ATableHasItsWireFormAndReadsBack) {
  Table table;
  EXPECT_EQ(Serialized(table), Bytes(8, 0));

  net::BitStream expected;
  WriteFields(expected, 3u, CompressedText{"name"}, uint8_t{1}, CompressedText{"score"}, uint8_t{0},
              CompressedText{"avatar"}, uint8_t{2}, 2u);
  WriteFields(expected, 4u, false, CompressedText{"Ann"}, false, -2, true);
  WriteFields(expected, 9u, false, CompressedText{""}, true, false, 2u);
  expected.AlignAndWriteBytes("\0\xFF", 2);
  FillSample(table);
  EXPECT_EQ(Serialized(table), BytesOf(expected));

  Table copy;
  copy.AddColumn("stale", Table::NUMERIC);
  copy.AddRow(4);
  ASSERT_TRUE(TableSerializer::ReadTable(expected.Bytes(), copy));
  EXPECT_EQ(Serialized(copy), BytesOf(expected));
}

TEST(TableSerializer, ATableCutAnywhereFailsAndKeepsOnlyWholeRows) {
  const StringCompressor::Reference compressor;
  Table table;
  FillSample(table);
  const Bytes whole = Serialized(table);
  for (size_t length = 0; length < whole.size(); ++length) {
    EXPECT_FALSE(TableSerializer::ReadTable(Bytes(whole.data(), &whole[length]), table)) << length;
    // The table is untouched until the column count has been read.
    EXPECT_EQ(table.FindRow(9) != nullptr, length < sizeof(uint32_t));
  }
  EXPECT_EQ(table.RowCount(), 1u);
}

TEST(TableSerializer, RefusesMalformedTablesAndCutsLongNames) {
  Table table;
  EXPECT_FALSE(TableSerializer::ReadTable(Message(1u, CompressedText{"a"}, uint8_t{3}, 0u), table));
  EXPECT_FALSE(TableSerializer::ReadTable(Message(0u, 2u, 7u, 7u), table));
  EXPECT_NE(table.FindRow(7), nullptr);

  const std::string name(40, 'x');
  ASSERT_TRUE(TableSerializer::ReadTable(Message(1u, CompressedText{name}, uint8_t{2}, 0u), table));
  EXPECT_EQ(table.GetColumnName(0), name.substr(0, 31));
}

TEST(TableSerializer, LeavesOutAColumnWhoseNameArrivesEmptyAndReadsTheRowsWithoutIt) {
  // The rows carry cells for the two named columns only.
  const Bytes bytes =
      Message(3u, CompressedText{"a"}, uint8_t{0}, CompressedText{""}, uint8_t{1},
              CompressedText{"b"}, uint8_t{0}, 2u, 1u, false, 10, true, 2u, true, false, -20);
  Table table;
  ASSERT_TRUE(TableSerializer::ReadTable(bytes, table));
  ASSERT_EQ(table.ColumnCount(), 2u);
  EXPECT_STREQ(table.GetColumnName(0), "a");
  EXPECT_STREQ(table.GetColumnName(1), "b");
  ASSERT_EQ(table.RowCount(), 2u);
  EXPECT_EQ(table.FindRow(1)->cells[0].intValue, 10);
  EXPECT_TRUE(table.FindRow(1)->cells[1].isEmpty);
  EXPECT_TRUE(table.FindRow(2)->cells[0].isEmpty);
  EXPECT_EQ(table.FindRow(2)->cells[1].intValue, -20);

  EXPECT_TRUE(
      TableSerializer::ReadTable(Message(1u, CompressedText{""}, uint8_t{0}, 1u, 7u), table));
  EXPECT_EQ(table.ColumnCount(), 0u);
  EXPECT_NE(table.FindRow(7), nullptr);
}

TEST(TableSerializer, AcceptsCountsUpToTheLimits) {
  const StringCompressor::Reference compressor;
  const auto accepts = [](uint32_t columns, uint32_t rows) {
    net::BitStream stream;
    stream.Write(columns);
    for (uint32_t i = 0; i < columns; ++i) WriteFields(stream, CompressedText{"a"}, uint8_t{0});
    stream.Write(rows);
    for (uint32_t id = 0; id < rows; ++id) stream.Write(id);
    Table table;
    return TableSerializer::ReadTable(stream.Bytes(), table);
  };
  EXPECT_TRUE(accepts(10'000, 0));
  EXPECT_FALSE(accepts(10'001, 0));
  EXPECT_TRUE(accepts(0, 100'000));
  EXPECT_FALSE(accepts(0, 100'001));
}

}  // namespace
