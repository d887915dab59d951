#include "net_extensions/database/table.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using DataStructures::Array;
using DataStructures::Table;
using testing::ElementsAre;
using Ids = std::vector<uint32_t>;

Table::Cell Number(int32_t number) { return {number, nullptr, Table::NUMERIC}; }
Table::Cell Text(const char* text) { return {0, text, Table::STRING}; }
Table::Cell Block(const char* bytes, int32_t length) { return {length, bytes, Table::BINARY}; }

Ids RowIds(const Table& table) {
  Ids ids;
  for (const auto entry : table.GetRows()) ids.push_back(entry.key);
  return ids;
}

TEST(TableCell, GivesBackWhatWasSetAndTakesNothingAsAnEmptyValue) {
  int32_t number = 0;
  std::string text;
  std::vector<uint8_t> block;
  Number(-7).Get(number);
  Text("hi").Get(text);
  Block("a\0\xFF", 3).Get(block);
  EXPECT_EQ(number, -7);
  EXPECT_EQ(text, "hi");
  EXPECT_THAT(block, ElementsAre('a', 0, 0xFF));

  for (const Table::Cell& cell :
       {Text(nullptr), Text(""), Block(nullptr, 4), Block("abc", 0), Block("abc", -1)}) {
    EXPECT_FALSE(cell.isEmpty);
    EXPECT_EQ(cell.intValue, 0);
    EXPECT_EQ(cell.bytes, "");
  }
}

class TableTest : public testing::Test {
 protected:
  enum : uint32_t { kScore, kAvatar, kName, kMissing };

  TableTest() {
    table_.AddColumn("score", Table::NUMERIC);
    table_.AddColumn("avatar", Table::BINARY);
    table_.AddColumn("name", Table::STRING);
    table_.AddRow(3, std::vector{Number(10), Block("a\0", 2), Text("\xE9va")});
    table_.AddRow(1, std::vector{Number(10), Block("a\0b", 3), Text("bob")});
    table_.AddRow(4);
    table_.AddRow(2, std::vector{Number(-5), Block("a\0c", 3), Text("Bob")});
    table_.AddRow(5, std::vector{Table::Cell(), Block("", 0), Text("")});
  }

  std::string Format(const Table::Row& row, size_t room = 600, bool delimitBinary = true) const {
    std::vector<char> out(room, '#');
    table_.FormatRow(out, ',', delimitBinary, row);
    return out.data();
  }

  Table table_;
  Table result_;
};

TEST_F(TableTest, RowsFollowTheColumns) {
  EXPECT_EQ(table_.AddColumn("", Table::NUMERIC), -1);
  EXPECT_EQ(table_.AddColumn("odd", static_cast<Table::ColumnType>(3)), -1);
  EXPECT_EQ(table_.AddColumn("score", Table::STRING), 3);
  EXPECT_EQ(table_.AddColumn(std::string(40, 'x'), Table::BINARY), 4);
  EXPECT_EQ(table_.GetColumnName(4), std::string(31, 'x'));
  EXPECT_EQ(table_.FindColumn("score"), 0);
  EXPECT_EQ(table_.FindColumn("Score"), -1);
  EXPECT_EQ(Format(*table_.FindRow(1)), "10,,bob,,");

  table_.RemoveColumn(kScore);
  table_.RemoveColumn(4);
  EXPECT_EQ(Format(*table_.FindRow(1)), ",bob,,");
  EXPECT_EQ(table_.FindColumn("score"), 2);
  EXPECT_EQ(table_.GetColumnName(4), nullptr);
  EXPECT_EQ(table_.GetColumnType(4), Table::NUMERIC);
}

TEST_F(TableTest, ANewRowNeedsAFreeIdAndReadsItsCellsAsTheColumnsTypes) {
  EXPECT_EQ(table_.AddRow(1, std::vector{Number(0)}), nullptr);
  EXPECT_EQ(Format(*table_.FindRow(1)), "10,,bob");
  EXPECT_EQ(Format(*table_.AddRow(6, std::vector{Number(1)})), "1,,");

  const Table::Row* row =
      table_.AddRow(7, std::vector{Text("x"), Number(1000), Block("a\0b", 3), Number(4)});
  EXPECT_EQ(Format(*row), "0,,a");
  EXPECT_EQ(row->cells[kAvatar].intValue, 0);
  EXPECT_EQ(row->cells[kName].bytes, "a");
}

TEST_F(TableTest, UpdatesOnlyCellsThatExist) {
  EXPECT_TRUE(table_.UpdateCell(1, kScore, 11));
  EXPECT_TRUE(table_.UpdateCell(1, kAvatar, 2, "xyz"));
  EXPECT_TRUE(table_.UpdateCell(1, kName, table_.FindRow(1)->cells[kName].bytes.c_str() + 1));
  EXPECT_FALSE(table_.UpdateCell(9, kScore, 0));
  EXPECT_FALSE(table_.UpdateCell(1, kMissing, "x"));
  EXPECT_FALSE(table_.FindRow(1)->SetCell(kMissing, 0));
  EXPECT_EQ(Format(*table_.FindRow(1)), "11,,ob");
  EXPECT_EQ(table_.FindRow(1)->cells[kAvatar].bytes, "xy");
}

TEST_F(TableTest, FindsRowsByPositionAcrossPagesAndRemovesThem) {
  for (uint32_t id = 60; id > 5; --id) table_.AddRow(id);
  for (uint32_t position = 0; position <= 60; ++position) {
    EXPECT_EQ(table_.RowAtPosition(position), table_.FindRow(position + 1));
  }

  for (uint32_t id = 4; id < 100; ++id) result_.AddRow(id);
  table_.RemoveRowsListedIn(result_);
  table_.RemoveRow(2);
  EXPECT_THAT(RowIds(table_), ElementsAre(1, 3));
  result_.RemoveRowsListedIn(result_);
  EXPECT_EQ(result_.FirstRowPage(), nullptr);
}

TEST_F(TableTest, Filters) {
  const struct {
    uint32_t column;
    Table::FilterOperation operation;
    Table::Cell value;
    Ids passing;
  } kCases[] = {
      {kScore, Table::FILTER_EQUAL, Number(10), {1, 3}},
      {kScore, Table::FILTER_NOT_EQUAL, Number(10), {2}},
      {kScore, Table::FILTER_GREATER, Number(-5), {1, 3}},
      {kScore, Table::FILTER_LESS, Number(10), {2}},
      {kScore, Table::FILTER_IS_EMPTY, Number(10), {4, 5}},
      {kScore, Table::FILTER_IS_NOT_EMPTY, {}, {1, 2, 3}},
      {kScore, Table::FILTER_NOT_EQUAL, {}, {}},
      {kScore, static_cast<Table::FilterOperation>(6), Number(10), {}},
      {kName, Table::FILTER_EQUAL, Text("bob"), {1}},
      {kName, Table::FILTER_EQUAL, Text(""), {5}},
      {kName, Table::FILTER_GREATER, Text("bob"), {3}},
      {kName, Table::FILTER_LESS, Text("bob"), {2, 5}},
      {kAvatar, Table::FILTER_EQUAL, Block("a\0b", 3), {1}},
      {kAvatar, Table::FILTER_NOT_EQUAL, Block("a\0b", 3), {2, 3, 5}},
      {kAvatar, Table::FILTER_GREATER, Block("a\0b", 3), {}},
      {kAvatar, Table::FILTER_LESS, Block("a\0b", 3), {}},
      {kMissing, Table::FILTER_IS_EMPTY, {}, {1, 2, 3, 4, 5}},
      {kMissing, Table::FILTER_NOT_EQUAL, Number(1), {}},
  };
  for (const auto& test : kCases) {
    const Table::FilterCondition filter{test.column, &test.value, test.operation};
    table_.Query({}, {&filter, 1}, {}, result_);
    EXPECT_EQ(RowIds(result_), test.passing) << "case " << &test - kCases;
  }
}

TEST_F(TableTest, AQueryCopiesTheChosenColumnsOfTheListedRowsThatPassEveryFilter) {
  const Table::Cell zero = Number(0);
  const Table::FilterCondition filters[] = {{kName, nullptr, Table::FILTER_IS_NOT_EMPTY},
                                            {kScore, &zero, Table::FILTER_GREATER}};
  table_.Query(Ids{kName, kMissing, kAvatar}, filters, Ids{9, 2, 1, 1, 4}, result_);
  table_.Clear();
  ASSERT_THAT(RowIds(result_), ElementsAre(1));
  ASSERT_EQ(result_.ColumnCount(), 2u);
  EXPECT_STREQ(result_.GetColumnName(0), "name");
  EXPECT_EQ(result_.GetColumnType(1), Table::BINARY);
  EXPECT_EQ(result_.FindRow(1)->cells[0].bytes, "bob");
  EXPECT_EQ(result_.FindRow(1)->cells[1].bytes, std::string("a\0b", 3));

  result_.Query(Ids{kMissing}, {}, {}, table_);
  EXPECT_EQ(table_.ColumnCount(), 0u);
  EXPECT_EQ(table_.RowCount(), 0u);
}

TEST_F(TableTest, SortsEveryRowWithEmptyCellsLastAndTiesById) {
  const struct {
    std::vector<Table::SortKey> keys;
    Ids order;
  } kCases[] = {
      {{{kScore, Table::SORT_ASCENDING}}, {2, 1, 3, 4, 5}},
      {{{kScore, Table::SORT_DESCENDING}}, {1, 3, 2, 4, 5}},
      {{{kName, Table::SORT_ASCENDING}}, {5, 2, 1, 3, 4}},
      {{{kScore}, {kName, static_cast<Table::SortOrder>(7)}}, {2, 3, 1, 5, 4}},
      {{{kAvatar}, {kMissing}}, {1, 2, 3, 4, 5}},
  };
  Array<Table::Row*> sorted;
  for (const auto& test : kCases) {
    std::vector<Table::Row*> expected;
    for (const uint32_t id : test.order) expected.push_back(table_.FindRow(id));
    table_.Sort(test.keys, sorted);
    EXPECT_THAT(sorted, testing::ElementsAreArray(expected)) << "case " << &test - kCases;
  }
}

TEST_F(TableTest, FormatsARowWithinItsBuffer) {
  Table::Row& row = *table_.FindRow(2);
  EXPECT_EQ(Format(row), "-5,,Bob");
  EXPECT_EQ(Format(row, 600, /*delimitBinary=*/false), "-5,Bob");
  EXPECT_EQ(Format(row, 7), "-5,,Bo");
  EXPECT_EQ(Format(row, 1), "");
  table_.FormatRow({}, ',', true, row);

  row.SetCell(kName, std::string(520, 'x').c_str());
  EXPECT_EQ(Format(row), "-5,," + std::string(510, 'x'));
  EXPECT_EQ(Format(Table::Row()), "Cell width does not match column width.\n");
}

}  // namespace
