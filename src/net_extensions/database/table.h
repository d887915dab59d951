// A small relational table in memory: typed columns, and rows that are keyed by an id and hold one
// cell for each column. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/containers/array_list.h"
#include "base/containers/b_plus_tree.h"

namespace DataStructures {

class Table {
 public:
  static constexpr size_t kMaxColumnNameLength = 31;
  static constexpr int kNoColumn = -1;

  // These numbers and those of `FilterOperation` travel in messages.
  enum ColumnType : int32_t { NUMERIC, STRING, BINARY };

  enum FilterOperation : int32_t {
    FILTER_EQUAL,
    FILTER_NOT_EQUAL,
    FILTER_GREATER,
    FILTER_LESS,
    FILTER_IS_EMPTY,
    FILTER_IS_NOT_EMPTY,
  };

  // Any other value sorts descending too.
  enum SortOrder : int32_t { SORT_ASCENDING, SORT_DESCENDING };

  // A cell does not know its type: that is its column's.
  struct Cell {
    Cell() = default;
    // `NUMERIC` takes the number, `STRING` the pointer's text, `BINARY` `number` of its bytes.
    Cell(int32_t number, const char* pointer, ColumnType type);

    // The cell must be empty. A null text is the empty text, and a null block or a length of 0 or
    // less the empty block; both are values.
    void Set(int32_t number);
    void Set(const char* text);
    void Set(const void* block, int32_t length);

    // The cell must hold a value.
    void Get(int32_t& number) const;
    void Get(std::string& text) const;
    void Get(std::vector<uint8_t>& block) const;

    void Clear();

    bool isEmpty = true;
    int32_t intValue = 0;  // The number, or the length of a block; 0 for a text.
    std::string bytes;     // The text or the block.
  };

  struct Column {
    std::string name;
    ColumnType columnType = NUMERIC;
  };

  struct Row {
    // Each replaces the cell's value; false when the row has no such cell.
    bool SetCell(size_t columnIndex, int32_t number);
    bool SetCell(size_t columnIndex, const char* text);
    bool SetCell(size_t columnIndex, int32_t length, const void* block);

    Array<Cell> cells;
  };

  struct FilterCondition {
    uint32_t columnIndex = 0;
    const Cell* cellValue = nullptr;  // The tests for emptiness need none.
    FilterOperation operation = FILTER_EQUAL;
  };

  struct SortKey {
    uint32_t columnIndex = 0;
    SortOrder order = SORT_ASCENDING;
  };

  static constexpr size_t kRowTreeOrder = 16;
  using RowTree = BPlusTree<uint32_t, std::unique_ptr<Row>, kRowTreeOrder>;

  static constexpr bool IsColumnType(ColumnType type) { return type >= NUMERIC && type <= BINARY; }

  // The new column's index, or `kNoColumn` for an empty name or an unknown type. A long name is
  // cut, and names may repeat.
  int AddColumn(std::string_view name, ColumnType columnType);
  void RemoveColumn(size_t index);
  // The first column of exactly that name, or `kNoColumn`.
  int FindColumn(std::string_view name) const;
  // Null and `NUMERIC` for an index without a column.
  const char* GetColumnName(size_t index) const;
  ColumnType GetColumnType(size_t index) const;
  size_t ColumnCount() const { return columns_.Size(); }
  const Array<Column>& GetColumns() const { return columns_; }

  // Null when the id is taken. The first cells are copies of `initialCells`, each read as its
  // column's type; the rest are empty. A row stays at its address until it is removed.
  Row* AddRow(uint32_t rowId, std::span<const Cell> initialCells = {});
  void RemoveRow(uint32_t rowId);
  void RemoveRowsListedIn(const Table& otherTable);
  // Both null when there is no such row. Positions count from 0 in the order of the ids.
  Row* FindRow(uint32_t rowId) const;
  Row* RowAtPosition(size_t index) const;
  size_t RowCount() const { return rows_.Size(); }
  const RowTree& GetRows() const { return rows_; }
  const RowTree::Page* FirstRowPage() const { return rows_.FirstLeaf(); }

  // False when there is no such row or column. The column must be of the value's type.
  bool UpdateCell(uint32_t rowId, size_t columnIndex, int32_t number);
  bool UpdateCell(uint32_t rowId, size_t columnIndex, const char* text);
  bool UpdateCell(uint32_t rowId, size_t columnIndex, int32_t length, const void* block);

  // Makes `result`, another table, a copy of the rows that pass every filter. No `columnSubset`
  // means all columns and no `rowIds` all rows; entries that name nothing are left out.
  void Query(std::span<const uint32_t> columnSubset, std::span<const FilterCondition> filters,
             std::span<const uint32_t> rowIds, Table& result) const;

  // Makes `out` the list of all rows. Empty cells come last in either order, ties stay in the order
  // of their ids, and a key on a `BINARY` or a missing column is ignored.
  void Sort(std::span<const SortKey> sortKeys, Array<Row*>& out) const;

  // Writes the row as terminated text, cut to fit. A `BINARY` column shows at most its delimiter.
  void FormatRow(std::span<char> out, char delimiter, bool delimiterForBinary,
                 const Row& row) const;

  // Removes the rows and the columns.
  void Clear();

 private:
  Row* RowToUpdate(uint32_t rowId, size_t columnIndex, ColumnType type) const;
  std::string RowText(char delimiter, bool delimiterForBinary, const Row& row) const;

  RowTree rows_;
  Array<Column> columns_;
};

}  // namespace DataStructures
