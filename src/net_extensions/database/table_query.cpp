// The operations of a table that compare cells: queries and sorting.
#include <algorithm>
#include <cassert>
#include <compare>

#include "net_extensions/database/table.h"

namespace DataStructures {
namespace {

// Both cells hold values.
std::strong_ordering CompareValues(Table::ColumnType type, const Table::Cell& a,
                                   const Table::Cell& b) {
  // Numbers compare as signed values, texts and blocks byte by byte, so the text "10" comes before
  // "9".
  return type == Table::NUMERIC ? a.intValue <=> b.intValue : a.bytes <=> b.bytes;
}

// Filters come from the network: one that makes no sense passes no row.
bool Passes(const Table& table, const Table::Row& row, const Table::FilterCondition& filter) {
  // A missing column counts as an empty cell. Only the test for emptiness passes here, so
  // `FILTER_NOT_EQUAL` fails on an empty cell whatever its value is.
  if (filter.columnIndex >= table.ColumnCount() || row.cells[filter.columnIndex].isEmpty) {
    return filter.operation == Table::FILTER_IS_EMPTY;
  }
  // Decided before the filter's value is looked at, because this test needs none.
  if (filter.operation == Table::FILTER_IS_NOT_EMPTY) return true;
  if (!filter.cellValue || filter.cellValue->isEmpty) return false;

  const Table::ColumnType type = table.GetColumnType(filter.columnIndex);
  const auto order = CompareValues(type, row.cells[filter.columnIndex], *filter.cellValue);
  switch (filter.operation) {
    case Table::FILTER_EQUAL:
      return order == 0;
    case Table::FILTER_NOT_EQUAL:
      return order != 0;
    case Table::FILTER_GREATER:
      return type != Table::BINARY && order > 0;
    case Table::FILTER_LESS:
      return type != Table::BINARY && order < 0;
    // Reached by the test for emptiness on a filled cell and by operation numbers that are not
    // known.
    default:
      return false;
  }
}

// Keeps the order and the repeats of the subset: with 3 columns, {2, 7, 0} selects 2 and 0. A
// subset that names only missing columns selects nothing, which differs from an empty subset.
std::vector<size_t> SelectColumns(const Table& table, std::span<const uint32_t> subset) {
  std::vector<size_t> selection;
  if (subset.empty()) {
    for (size_t index = 0; index < table.ColumnCount(); ++index) selection.push_back(index);
  }
  for (const uint32_t index : subset) {
    if (index < table.ColumnCount()) selection.push_back(index);
  }
  return selection;
}

bool SortsBefore(const Table& table, std::span<const Table::SortKey> keys, const Table::Row& a,
                 const Table::Row& b) {
  for (const auto [index, direction] : keys) {
    const Table::ColumnType type = table.GetColumnType(index);
    if (index >= table.ColumnCount() || type == Table::BINARY) continue;
    // Returns before the direction is considered, which keeps empty cells last in descending order
    // too.
    if (a.cells[index].isEmpty != b.cells[index].isEmpty) return b.cells[index].isEmpty;
    if (a.cells[index].isEmpty) continue;
    const auto order = CompareValues(type, a.cells[index], b.cells[index]);
    if (order != 0) return direction == Table::SORT_ASCENDING ? order < 0 : order > 0;
  }
  // Rows that tie on all usable keys are equivalent, so neither sorts before the other.
  return false;
}

}  // namespace

void Table::Query(std::span<const uint32_t> columnSubset, std::span<const FilterCondition> filters,
                  std::span<const uint32_t> rowIds, Table& result) const {
  // Clearing the result would otherwise destroy the rows that are about to be read.
  assert(&result != this);
  result.Clear();
  const std::vector<size_t> selection = SelectColumns(*this, columnSubset);
  if (selection.empty()) return;
  // The columns must be in place before the first `AddRow`, which sizes each new row by them.
  for (const size_t index : selection) result.columns_.Insert(columns_[index]);

  const auto consider = [&](uint32_t rowId, const Row& row) {
    const auto passes = [&](const FilterCondition& filter) { return Passes(*this, row, filter); };
    // Filters use this table's column indexes, so they may test a column that is not selected.
    // Without filters each row passes.
    if (!std::ranges::all_of(filters, passes)) return;
    Row* const copy = result.AddRow(rowId);
    if (!copy) return;  // The id was listed twice.
    for (size_t i = 0; i < selection.size(); ++i) copy->cells[i] = row.cells[selection[i]];
  };
  // A list of ids costs one lookup for each id instead of a full walk. Its order does not show in
  // the result, whose rows are keyed by id.
  if (rowIds.empty()) {
    for (const auto entry : rows_) consider(entry.key, *entry.value);
  }
  for (const uint32_t rowId : rowIds) {
    if (const Row* const row = FindRow(rowId)) consider(rowId, *row);
  }
}

void Table::Sort(std::span<const SortKey> sortKeys, Array<Row*>& out) const {
  out.Clear(/*keepMemory=*/true);
  for (const auto entry : rows_) out.Insert(entry.value.get());
  // The rows were gathered in the order of their ids, and a stable sort is what preserves that
  // order among ties.
  std::ranges::stable_sort(
      out, [&](const Row* a, const Row* b) { return SortsBefore(*this, sortKeys, *a, *b); });
}

}  // namespace DataStructures
