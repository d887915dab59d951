#include "natives/database_natives.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_encoding.h"
#include "natives/binding.h"
#include "server/console/settings.h"
#include "server/log.h"

namespace {

// Owns what `Release` frees: an item that nobody has closed still goes when the process ends.
template <typename Item, void (*Release)(Item*)>
struct Releaser {
  void operator()(Item* item) const { Release(item); }
};

template <typename Item, void (*Release)(Item*)>
using Owned = std::unique_ptr<Item, Releaser<Item, Release>>;

// Slots of owned items; a script's handle is slot index + 1, so 0 never names anything. Freed
// slots are reused lowest first and the array shrinks when its highest slots empty, so a number
// may later name another item.
template <typename Item, void (*Release)(Item*)>
class HandleArray {
 public:
  using Slot = Owned<Item, Release>;

  // The slot index, or -1 when the array cannot grow (and the item is released).
  int Add(Slot item) {
    const auto empty = std::find(slots_.begin(), slots_.end(), nullptr);
    if (empty != slots_.end()) {
      *empty = std::move(item);
      return static_cast<int>(empty - slots_.begin());
    }
    if (slots_.size() >= static_cast<size_t>(INT_MAX) || !Resize(slots_.size() + 1)) return -1;
    slots_.back() = std::move(item);
    return static_cast<int>(slots_.size() - 1);
  }

  // Releases the item; 0 for an index beyond the array.
  int Remove(size_t index) {
    if (index >= slots_.size()) return 0;
    slots_[index].reset();
    Trim();
    return 1;
  }

  // The item of a valid handle, which leaves the array; null for any other.
  Slot Take(cell handle) {
    if (!Find(handle)) return nullptr;
    const size_t index = static_cast<ucell>(handle) - 1;
    Slot item = std::move(slots_[index]);
    Remove(index);
    return item;
  }

  void Trim() {
    const auto last = std::find_if(slots_.rbegin(), slots_.rend(),
                                   [](const Slot& slot) { return slot != nullptr; });
    Resize(static_cast<size_t>(slots_.rend() - last));
  }

  // New slots are empty. On failure the array stays as it was.
  bool Resize(size_t count) {
    try {
      slots_.resize(count);
      if (count == 0) slots_.shrink_to_fit();
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  bool IsBelowCount(cell handle) const { return static_cast<ucell>(handle) - 1 < slots_.size(); }
  // Null unless the handle names an item.
  Item* Find(cell handle) const {
    return IsBelowCount(handle) ? slots_[static_cast<ucell>(handle) - 1].get() : nullptr;
  }
  // Empty slots below the highest item included.
  size_t Count() const { return slots_.size(); }

 private:
  std::vector<Slot> slots_;
};

void CloseConnection(sqlite3* connection) { sqlite3_close(connection); }

void FreeResult(DbResult* result) {
  sqlite3_free_table(result->table);
  sqlite3_free(result->errorText);
  delete result;
}

using Databases = HandleArray<sqlite3, CloseConnection>;
using Results = HandleArray<DbResult, FreeResult>;

Databases& DatabaseHandles() {
  static Databases handles;
  return handles;
}

Results& ResultHandles() {
  static Results handles;
  return handles;
}

bool Logging() { return Config().dbLogging.load() != 0; }

// The handle as the script passed it, shown as unsigned.
void LogInvalid(const char* line, cell handle) {
  if (Logging()) ServerLog(line, static_cast<unsigned>(handle));
}

constexpr size_t kMaxNameLength = 259;

// A name that stays inside "scriptfiles/": not absolute, with no way up and no drive or special
// name, and short enough that no part of it is cut.
bool IsSafeName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameLength && name[0] != '/' && name[0] != '\\' &&
         name.find("..") == std::string_view::npos && name.find(':') == std::string_view::npos;
}

cell DbOpen(const std::string& name) {
  if (!IsSafeName(name)) return 0;
  const std::string path = "scriptfiles/" + name;
  sqlite3* opened = nullptr;
  const int status = sqlite3_open(path.c_str(), &opened);
  // A failed open may still have made a connection object.
  Databases::Slot connection(opened);
  if (status != SQLITE_OK) {
    if (Logging()) ServerLog("[Error] Can't open sqlite database %s.", path.c_str());
    return 0;
  }
  return DatabaseHandles().Add(std::move(connection)) + 1;
}

cell DbClose(cell db) {
  Databases::Slot connection = DatabaseHandles().Take(db);
  if (!connection) {
    LogInvalid("[Error] db_close: invalid database handle %u", db);
    return 0;
  }
  // The handle is free whatever SQLite answers.
  return sqlite3_close(connection.release()) == SQLITE_OK;
}

cell DbQuery(cell db, const std::string& query) {
  sqlite3* connection = DatabaseHandles().Find(db);
  if (!connection) {
    LogInvalid("[Error] db_query: invalid database handle %u", db);
    return 0;
  }
  if (Config().dbLogQueries.load() != 0) ServerLog("[db_log_queries]: %.1024s", query.c_str());
  Results::Slot result(new DbResult);
  if (sqlite3_get_table(connection, query.c_str(), &result->table, &result->rows, &result->columns,
                        &result->errorText) != SQLITE_OK) {
    if (Logging()) {
      ServerLog("[Warning] db_query: Query failed: %s", result->errorText ? result->errorText : "");
    }
    return 0;
  }
  return ResultHandles().Add(std::move(result)) + 1;
}

cell DbFreeResult(cell handle) {
  if (!ResultHandles().Take(handle)) {
    LogInvalid("[Error] db_free_result(): invalid result handle %u", handle);
    return 0;
  }
  return 1;
}

// Every reader of a result starts here: null, and the native's line logged, for a handle that
// names no result.
DbResult* FindResult(cell handle, const char* invalidLine) {
  DbResult* result = ResultHandles().Find(handle);
  if (!result) LogInvalid(invalidLine, handle);
  return result;
}

// A field of the current row: not found when the row or the column does not exist, and a null
// text for an SQL NULL.
struct Field {
  bool found = false;
  const char* text = nullptr;
};

Field CurrentField(const DbResult& result, cell field) {
  if (field < 0 || field >= result.columns || result.rows <= 0) return {};
  const size_t columns = static_cast<size_t>(result.columns);
  return {true, result.table[(static_cast<size_t>(result.currentRow) + 1) * columns +
                             static_cast<size_t>(field)]};
}

// The first column whose name is `name`, byte for byte; -1 when none is.
cell ColumnNamed(const DbResult& result, std::string_view name) {
  for (cell column = 0; column < result.columns; ++column) {
    const char* columnName = result.table[column];
    if (columnName && columnName == name) return column;
  }
  return -1;
}

cell StoreField(const Field& field, StringRef destination, cell size) {
  destination.Store(field.text ? field.text : "", size);
  return field.found;
}

// Clamped to the range of a cell, as stored values may be 64-bit.
cell FieldInt(const Field& field) { return field.text ? ReadLeadingInt(field.text) : 0; }

float FieldFloat(const Field& field) { return field.text ? ReadLeadingFloat(field.text) : 0.0f; }

cell DbNumRows(cell handle) {
  const DbResult* result = FindResult(handle, "[Error] db_num_rows(): invalid result handle %u");
  return result ? result->rows : 0;
}

cell DbNextRow(cell handle) {
  DbResult* result = FindResult(handle, "[Error] db_next_row(): invalid result handle %u");
  if (!result || result->currentRow + 1 >= result->rows) return 0;
  ++result->currentRow;
  return 1;
}

cell DbNumFields(cell handle) {
  const DbResult* result = FindResult(handle, "[Error] db_num_fields(): invalid result handle %u");
  return result ? result->columns : 0;
}

cell DbFieldName(cell handle, cell field, StringRef destination, cell size) {
  const DbResult* result = FindResult(handle, "[Error] db_field_name(): invalid result handle %u");
  if (!result) return 0;
  if (field < 0 || field >= result->columns) return StoreField({}, destination, size);
  return StoreField({true, result->table[field]}, destination, size);
}

cell DbGetField(cell handle, cell field, StringRef destination, cell size) {
  const DbResult* result = FindResult(handle, "[Error] db_get_field(): invalid result handle %u");
  return result ? StoreField(CurrentField(*result, field), destination, size) : 0;
}

cell DbGetFieldInt(cell handle, cell field) {
  const DbResult* result =
      FindResult(handle, "[Error] db_get_field_int(): invalid result handle %u");
  return result ? FieldInt(CurrentField(*result, field)) : 0;
}

float DbGetFieldFloat(cell handle, cell field) {
  const DbResult* result =
      FindResult(handle, "[Error] db_get_field_float(): invalid result handle %u");
  return result ? FieldFloat(CurrentField(*result, field)) : 0.0f;
}

Field NamedField(const DbResult& result, std::string_view name) {
  return CurrentField(result, ColumnNamed(result, name));
}

cell DbGetFieldAssoc(cell handle, std::string_view name, StringRef destination, cell size) {
  const DbResult* result =
      FindResult(handle, "[Error] db_get_field_assoc(): invalid result handle %u");
  return result ? StoreField(NamedField(*result, name), destination, size) : 0;
}

cell DbGetFieldAssocInt(cell handle, std::string_view name) {
  const DbResult* result =
      FindResult(handle, "[Error] db_get_field_assoc_int(): invalid result handle %u");
  return result ? FieldInt(NamedField(*result, name)) : 0;
}

float DbGetFieldAssocFloat(cell handle, std::string_view name) {
  const DbResult* result =
      FindResult(handle, "[Error] db_get_field_assoc_float(): invalid result handle %u");
  return result ? FieldFloat(NamedField(*result, name)) : 0.0f;
}

cell DbDebugOpenFiles() { return static_cast<cell>(DatabaseHandles().Count()); }
cell DbDebugOpenResults() { return static_cast<cell>(ResultHandles().Count()); }

// The address as a cell, or 0 where it does not fit in one (a 64-bit build, mostly).
cell AddressCell(const void* item) {
  const auto address = reinterpret_cast<uintptr_t>(item);
  return address <= UINT32_MAX ? static_cast<cell>(static_cast<uint32_t>(address)) : 0;
}

// For plug-ins in the process, which check the rest themselves.
cell DbGetMemHandle(cell db) {
  return DatabaseHandles().IsBelowCount(db) ? AddressCell(DatabaseHandles().Find(db)) : 0;
}

cell DbGetResultMemHandle(cell handle) {
  return ResultHandles().IsBelowCount(handle) ? AddressCell(ResultHandles().Find(handle)) : 0;
}

constexpr ScriptNativeEntry kDbNatives[] = {
    Native<DbOpen>("db_open"),
    Native<DbClose>("db_close"),
    Native<DbQuery>("db_query"),
    Native<DbFreeResult>("db_free_result"),
    Native<DbNumRows>("db_num_rows"),
    Native<DbNextRow>("db_next_row"),
    Native<DbNumFields>("db_num_fields"),
    Native<DbFieldName>("db_field_name"),
    Native<DbGetField>("db_get_field"),
    Native<DbGetFieldInt>("db_get_field_int"),
    Native<DbGetFieldFloat>("db_get_field_float"),
    Native<DbGetFieldAssoc>("db_get_field_assoc"),
    Native<DbGetFieldAssocInt>("db_get_field_assoc_int"),
    Native<DbGetFieldAssocFloat>("db_get_field_assoc_float"),
    Native<DbDebugOpenFiles>("db_debug_openfiles"),
    Native<DbDebugOpenResults>("db_debug_openresults"),
    Native<DbGetMemHandle>("db_get_mem_handle"),
    Native<DbGetResultMemHandle>("db_get_result_mem_handle"),
    {nullptr, nullptr},
};

}  // namespace

std::span<const ScriptNativeEntry> DbNativeTable() { return kDbNatives; }

int RegisterDbNatives(ScriptMachine* machine) {
  constexpr int kUpToNullName = -1;
  return vm_Register(machine, kDbNatives, kUpToNullName);
}

int CleanupDbNatives(ScriptMachine*) { return 0; }
