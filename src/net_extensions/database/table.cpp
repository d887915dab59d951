/*
 * Fills and replaces typed cells, keeps rows as wide as the column list, and turns rows into text.
 * Adding or removing a column also walks the rows, so that cell i of a row belongs to column i.
 * Values reach a stored row as new cells that replace the old ones, either through the row itself
 * or through the table, which first checks the column and looks the row up by id. Removing a row
 * or clearing the table destroys the rows, so pointers to them end there.
 */
#include "net_extensions/database/table.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "base/text.h"

namespace DataStructures {
namespace {

constexpr size_t kMaxFormattedTextLength = 510;

// The source may have been set as another type, so its number is no length to trust.
Table::Cell CopyAs(Table::ColumnType type, const Table::Cell& source) {
  if (source.isEmpty) return {};
  int32_t number = source.intValue;
  // Caps a block at the bytes that are present: a source with `intValue` 100 and 3 bytes is copied
  // as 3 bytes, where the constructor would otherwise read past their end.
  if (type == Table::BINARY) number = std::min(number, static_cast<int32_t>(source.bytes.size()));
  return {number, source.bytes.c_str(), type};
}

// Moves in a whole new cell because `Set` demands an empty one, and the old cell may hold a value.
// The bound is the row's own width, since a row does not know its table.
bool ReplaceCell(Table::Row& row, size_t columnIndex, Table::Cell cell) {
  if (columnIndex >= row.cells.Size()) return false;
  row.cells[columnIndex] = std::move(cell);
  return true;
}

}  // namespace

Table::Cell::Cell(int32_t number, const char* pointer, ColumnType type) {
  switch (type) {
    case NUMERIC:
      Set(number);
      break;
    case STRING:
      Set(pointer);
      break;
    case BINARY:
      Set(pointer, number);
      break;
  }
}

void Table::Cell::Set(int32_t number) {
  assert(isEmpty);
  isEmpty = false;
  intValue = number;
  bytes.clear();
}

void Table::Cell::Set(const char* text) {
  // Marks the cell as filled before the null test, so that a null text still ends up as a value.
  Set(0);
  if (text) bytes = text;
}

void Table::Cell::Set(const void* block, int32_t length) {
  Set(block && length > 0 ? length : 0);
  if (intValue > 0) bytes.assign(static_cast<const char*>(block), intValue);
}

void Table::Cell::Get(int32_t& number) const {
  assert(isEmpty == false);
  number = intValue;
}

void Table::Cell::Get(std::string& text) const {
  assert(isEmpty == false);
  text = bytes;
}

void Table::Cell::Get(std::vector<uint8_t>& block) const {
  assert(isEmpty == false);
  block.assign(bytes.begin(), bytes.end());
}

void Table::Cell::Clear() {
  *this = {};
  bytes.shrink_to_fit();
}

bool Table::Row::SetCell(size_t columnIndex, int32_t number) {
  return ReplaceCell(*this, columnIndex, {number, nullptr, NUMERIC});
}

bool Table::Row::SetCell(size_t columnIndex, const char* text) {
  return ReplaceCell(*this, columnIndex, {0, text, STRING});
}

bool Table::Row::SetCell(size_t columnIndex, int32_t length, const void* block) {
  return ReplaceCell(*this, columnIndex, {length, static_cast<const char*>(block), BINARY});
}

int Table::AddColumn(std::string_view name, ColumnType columnType) {
  name = UpToTerminator(name).substr(0, kMaxColumnNameLength);
  if (name.empty() || !IsColumnType(columnType)) return kNoColumn;
  columns_.Insert({std::string(name), columnType});
  for (const auto entry : rows_) entry.value->cells.Resize(ColumnCount());
  return static_cast<int>(ColumnCount() - 1);
}

// The same removal on the columns and on each row keeps cells under their columns. An index that a
// caller has kept may name another column afterwards, or none.
void Table::RemoveColumn(size_t index) {
  columns_.RemoveAt(index);
  for (const auto entry : rows_) entry.value->cells.RemoveAt(index);
}

int Table::FindColumn(std::string_view name) const {
  const auto found = std::ranges::find(columns_, name, &Column::name);
  return found == columns_.end() ? kNoColumn : static_cast<int>(found - columns_.begin());
}

const char* Table::GetColumnName(size_t index) const {
  return index < ColumnCount() ? columns_[index].name.c_str() : nullptr;
}

Table::ColumnType Table::GetColumnType(size_t index) const {
  return index < ColumnCount() ? columns_[index].columnType : NUMERIC;
}

Table::Row* Table::AddRow(uint32_t rowId, std::span<const Cell> initialCells) {
  auto row = std::make_unique<Row>();
  row->cells.Resize(ColumnCount());
  // The shorter side sets the limit: with 3 columns, 5 initial cells lose the last two, and 2
  // initial cells leave the third cell empty.
  for (size_t i = 0; i < std::min(ColumnCount(), initialCells.size()); ++i) {
    row->cells[i] = CopyAs(columns_[i].columnType, initialCells[i]);
  }
  // Taken before the move, which leaves `row` null. It is handed out only if the tree accepted the
  // id.
  Row* const added = row.get();
  return rows_.Insert(rowId, std::move(row)) ? added : nullptr;
}

void Table::RemoveRow(uint32_t rowId) { rows_.Remove(rowId); }

void Table::RemoveRowsListedIn(const Table& otherTable) {
  // Removing rows from the tree that the loop below walks would pull entries from under the
  // iteration.
  if (&otherTable == this) {
    rows_.Clear();
    return;
  }
  for (const auto entry : otherTable.rows_) RemoveRow(entry.key);
}

Table::Row* Table::FindRow(uint32_t rowId) const {
  const auto* const row = rows_.Lookup(rowId);
  return row ? row->get() : nullptr;
}

// Skips whole leaf pages by their size. With pages of 10 and 12 rows, position 15 passes the first
// page and becomes entry 5 of the second.
Table::Row* Table::RowAtPosition(size_t index) const {
  for (const RowTree::Page* page = FirstRowPage(); page; page = page->next) {
    if (index < page->size) return page->data[index].get();
    index -= page->size;
  }
  return nullptr;
}

Table::Row* Table::RowToUpdate(uint32_t rowId, size_t columnIndex,
                               [[maybe_unused]] ColumnType type) const {
  // Must come before the assertion, which indexes the columns. The type is compared only in builds
  // that keep assertions.
  if (columnIndex >= ColumnCount()) return nullptr;
  assert(columns_[columnIndex].columnType == type);
  return FindRow(rowId);
}

bool Table::UpdateCell(uint32_t rowId, size_t columnIndex, int32_t number) {
  Row* const row = RowToUpdate(rowId, columnIndex, NUMERIC);
  return row && row->SetCell(columnIndex, number);
}

bool Table::UpdateCell(uint32_t rowId, size_t columnIndex, const char* text) {
  Row* const row = RowToUpdate(rowId, columnIndex, STRING);
  return row && row->SetCell(columnIndex, text);
}

bool Table::UpdateCell(uint32_t rowId, size_t columnIndex, int32_t length, const void* block) {
  Row* const row = RowToUpdate(rowId, columnIndex, BINARY);
  return row && row->SetCell(columnIndex, length, block);
}

std::string Table::RowText(char delimiter, bool delimiterForBinary, const Row& row) const {
  if (row.cells.Size() != ColumnCount()) return "Cell width does not match column width.\n";

  std::string text;
  for (size_t i = 0; i < ColumnCount(); ++i) {
    const Cell& cell = row.cells[i];
    const ColumnType type = columns_[i].columnType;
    if (type == BINARY && !delimiterForBinary) continue;
    // An empty cell adds no text but still gets its delimiter, so values keep their places: 7, an
    // empty cell and "ab" give "7,,ab" with a comma.
    if (!cell.isEmpty && type == NUMERIC) text += std::to_string(cell.intValue);
    if (!cell.isEmpty && type == STRING) text.append(cell.bytes, 0, kMaxFormattedTextLength);
    if (i + 1 < ColumnCount() && delimiter != '\0') text += delimiter;
  }
  return text;
}

void Table::FormatRow(std::span<char> out, char delimiter, bool delimiterForBinary,
                      const Row& row) const {
  // Without room for the terminator nothing can be written, and the size minus 1 below would wrap
  // around.
  if (out.empty()) return;
  const std::string text = RowText(delimiter, delimiterForBinary, row);
  // `copy` returns the number of characters written, which is where the terminator goes: "12,ab"
  // in a buffer of 4 becomes "12," with the terminator at index 3.
  out[text.copy(out.data(), out.size() - 1)] = '\0';
}

void Table::Clear() {
  rows_.Clear();
  columns_.Clear(/*keepMemory=*/true);
}

}  // namespace DataStructures
