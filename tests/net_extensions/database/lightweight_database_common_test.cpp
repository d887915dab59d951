#include "net_extensions/database/lightweight_database_common.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "net/wire/message_writer.h"
#include "net/wire/string_compressor.h"

namespace {

using DataStructures::Table;
using Bytes = std::vector<uint8_t>;
using testing::ElementsAre;

constexpr uint8_t kNone = 0;

// A name as the layout sends it, without the sender's cut.
CompressedText Name(std::string_view name) { return {name, 0}; }

template <typename... Fields>
Bytes Message(Fields... fields) {
  net::BitStream stream;
  WriteFields(stream, fields...);
  return {stream.Bytes().begin(), stream.Bytes().end()};
}

Bytes BytesOf(const net::BitStream& stream) {
  return {stream.Bytes().begin(), stream.Bytes().end()};
}

DatabaseFilter Filter(const char* column, Table::FilterOperation operation, Table::Cell value,
                      Table::ColumnType type) {
  return {std::move(value), operation, type, column};
}

CellUpdate Update(const char* column, Table::Cell value, Table::ColumnType type) {
  return {std::move(value), type, column};
}

class DatabaseWire : public testing::Test {
 protected:
  const StringCompressor::Reference compressor_;
};

TEST_F(DatabaseWire, RequestsHaveTheirWireForm) {
  const std::vector<DatabaseFilter> filters{
      Filter("name", Table::FILTER_IS_NOT_EMPTY, {}, Table::STRING),
      Filter("score", Table::FILTER_EQUAL, {7, nullptr, Table::NUMERIC}, Table::NUMERIC)};
  const std::vector<CellUpdate> updates{Update("name", {0, "x", Table::STRING}, Table::STRING),
                                        Update("score", {}, Table::NUMERIC)};
  const uint32_t column = 2;
  const uint32_t rowId = 9;
  const std::string longName(40, 'n');
  const struct {
    std::function<void(net::BitStream&)> write;
    Bytes expected;
  } kCases[] = {
      {[&](auto& s) { database_wire::WriteQuery(s, longName, "", {}, {}, {}); },
       Message(uint8_t{86}, Name(longName.substr(0, 31)), false, kNone, kNone, kNone)},
      {[&](auto& s) {
         database_wire::WriteQuery(s, "t", "pw", {&column, 1}, filters, {&rowId, 1});
       },
       Message(uint8_t{86}, Name("t"), true, Name("pw"), uint8_t{1}, 2u, uint8_t{2}, Name("name"),
               uint8_t{1}, uint8_t{5}, Name("score"), uint8_t{0}, uint8_t{0}, false, 7, uint8_t{1},
               9u)},
      {[&](auto& s) { database_wire::WriteUpdate(s, "t", nullptr, 2, std::nullopt, updates); },
       Message(uint8_t{87}, Name("t"), false, uint8_t{2}, false, uint8_t{2}, Name("name"),
               uint8_t{1}, false, Name("x"), Name("score"), uint8_t{0}, true)},
      {[&](auto& s) { database_wire::WriteUpdate(s, "t", "pw", 0, 5u, {}); },
       Message(uint8_t{87}, Name("t"), true, Name("pw"), uint8_t{0}, true, 5u, kNone)},
      {[&](auto& s) { database_wire::WriteRemove(s, "t", "pw", 5); },
       Message(uint8_t{88}, Name("t"), true, Name("pw"), 5u)},
  };
  for (const auto& test : kCases) {
    net::BitStream stream;
    test.write(stream);
    EXPECT_EQ(BytesOf(stream), test.expected) << "case " << &test - kCases;
  }
}

TEST_F(DatabaseWire, ReadsBackWhatWasWritten) {
  const std::vector<DatabaseFilter> filters{
      Filter("avatar", Table::FILTER_NOT_EQUAL, {3, "a\0b", Table::BINARY}, Table::BINARY),
      Filter("name", Table::FILTER_IS_EMPTY, {}, Table::STRING)};
  const std::vector<uint32_t> columns{4, 0};
  const std::vector<uint32_t> rowIds{7};
  net::BitStream stream;
  database_wire::WriteQuery(stream, "t", "pw", columns, filters, rowIds);
  stream.SkipBits(8);
  const auto query = database_wire::ReadQuery(stream);
  ASSERT_TRUE(query);
  EXPECT_EQ(query->header.tableName, "t");
  EXPECT_EQ(query->header.password, "pw");
  EXPECT_EQ(query->columnIndices, columns);
  EXPECT_EQ(query->rowIds, rowIds);
  ASSERT_EQ(query->filters.size(), 2u);
  EXPECT_EQ(query->filters[0].columnName, "avatar");
  EXPECT_EQ(query->filters[0].operation, Table::FILTER_NOT_EQUAL);
  EXPECT_EQ(query->filters[0].cellValue.bytes, std::string("a\0b", 3));
  EXPECT_EQ(query->filters[1].operation, Table::FILTER_IS_EMPTY);
  EXPECT_TRUE(query->filters[1].cellValue.isEmpty);

  const std::vector<CellUpdate> updates{
      Update("score", {-3, nullptr, Table::NUMERIC}, Table::NUMERIC)};
  stream.Clear();
  database_wire::WriteUpdate(stream, "t", nullptr, 1, 12u, updates);
  stream.SkipBits(8);
  const auto update = database_wire::ReadUpdate(stream);
  ASSERT_TRUE(update);
  EXPECT_FALSE(update->header.password);
  EXPECT_EQ(update->updateMode, 1);
  EXPECT_EQ(update->rowId, 12u);
  ASSERT_EQ(update->updates.size(), 1u);
  EXPECT_EQ(update->updates[0].cellValue.intValue, -3);
}

TEST_F(DatabaseWire, RefusesRecordsOfUnknownTypeOrCutShort) {
  for (const Bytes& record :
       {Message(Name("a"), uint8_t{3}, uint8_t{4}), Message(Name("a"), uint8_t{0}),
        Message(Name("a"), uint8_t{0}, uint8_t{0}, false)}) {
    net::BitStream stream(record);
    DatabaseFilter filter;
    EXPECT_FALSE(filter.Deserialize(stream));
  }
  net::BitStream emptyTest(Message(Name("a"), uint8_t{2}, uint8_t{4}));
  DatabaseFilter filter;
  EXPECT_TRUE(filter.Deserialize(emptyTest));

  for (const Bytes& record : {Message(Name("a"), uint8_t{3}, true), Message(Name("a"), true)}) {
    net::BitStream stream(record);
    CellUpdate update;
    EXPECT_FALSE(update.Deserialize(stream));
  }
  net::BitStream clearing(Message(Name("a"), uint8_t{2}, true));
  CellUpdate update;
  EXPECT_TRUE(update.Deserialize(clearing));
  EXPECT_TRUE(update.cellValue.isEmpty);
}

}  // namespace
