/*
 * Exercises the SQLite natives on real files in a temporary script folder, from opening names to
 * reading fields, logging and handing out addresses. Databases and results are numbered separately
 * from 1, and the lowest free number is used again, so the expected handles depend on the order of
 * opening and freeing in each test. The fixture supplies the console variables that turn logging
 * on and collects the log lines. Most tests call one native at a time; the last one runs whole
 * scripts to show that data stays in the file.
 */
#include "natives/database_natives.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "server/console/settings.h"
#include "server/console/variable_store.h"
#include "server/log.h"
#include "support/base/temp_folder.h"
#include "support/script/loaded_script.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

void Attach(ScriptMachine* machine) { RegisterDbNatives(machine); }

template <typename... Arguments>
NativeOutcome Call(std::string_view native, const Arguments&... arguments) {
  return CallNative(Attach, native, arguments...);
}

cell Value(std::string_view native, auto... arguments) { return Call(native, arguments...).value; }

// A folder in which the longest names fit.
const std::string kDeep = "sub/" + std::string(200, 'd');

// The databases live in "scriptfiles/" of a fresh working folder.
class Database : public testing::Test {
 protected:
  // Writing a file creates the folders above it. The working folder changes afterwards, because
  // the natives look for "scriptfiles/" relative to it.
  Database() {
    folder_.Write("scriptfiles/" + kDeep + "/.keep", "");
    std::filesystem::current_path(folder_.Path());
  }
  // Runs before folder_ is destroyed, so the process has left the temporary folder by the time it
  // is removed.
  ~Database() override { std::filesystem::current_path(start_); }

  // The rows of a query that must succeed.
  cell Query(cell db, std::string_view sql) {
    // Returns the handle of the result, which the caller has to free; 0 means that the query
    // failed.
    const cell result = Value("db_query", db, sql);
    EXPECT_NE(result, 0) << sql;
    return result;
  }

  ConsoleVariableStore console_;
  Settings settings_;
  std::vector<std::string> lines_;
  LogEcho echo_{LogEcho::Route::QueryPort,
                [this](std::string_view line) { lines_.emplace_back(line); }};

 private:
  // Set before the constructor body changes the working folder, so it holds the folder to go back
  // to.
  const std::filesystem::path start_ = std::filesystem::current_path();
  TempFolder folder_;
};

TEST_F(Database, OpensOnlyNamesInsideTheScriptFolder) {
  // 4 + 200 + 1 + 54 = 259 characters, the longest name accepted. One more is refused below.
  const std::string longest = kDeep + "/" + std::string(54, 'n');
  // Refused names include absolute paths, a colon anywhere and two dots in a row, even within a
  // name as in "a..db". The last but one is well formed, but its folder does not exist.
  for (const std::string& name :
       std::vector<std::string>{"", "/a.db", "\\a.db", "x/../a.db", "c:a.db", "a..db",
                                ":memory:", "nosuchfolder/a.db", longest + "n"}) {
    EXPECT_EQ(Value("db_open", name), 0) << name;
  }
  EXPECT_EQ(Value("db_open", "a.db"), 1);
  EXPECT_EQ(Value("db_open", longest), 2);
  EXPECT_EQ(Value("db_open", PackedText("sub/b.db")), 3);
  EXPECT_TRUE(std::filesystem::exists("scriptfiles/a.db"));
  EXPECT_TRUE(std::filesystem::exists("scriptfiles/" + longest));
  EXPECT_TRUE(std::filesystem::exists("scriptfiles/sub/b.db"));

  // Freed handles come back lowest first; the count covers the slots up to the highest.
  EXPECT_EQ(Value("db_close", 1), 1);
  // Slot 1 is free, yet 3 is still open, so the count stays at 3.
  EXPECT_EQ(Value("db_debug_openfiles"), 3);
  EXPECT_EQ(Value("db_open", "a.db"), 1);
  EXPECT_EQ(Value("db_close", 3), 1);
  // With 3 closed the highest open slot is 2, which shortens the count.
  EXPECT_EQ(Value("db_debug_openfiles"), 2);
  EXPECT_EQ(Value("db_close", 3), 0);
  EXPECT_EQ(Value("db_close", 1), 1);
  EXPECT_EQ(Value("db_close", 2), 1);
  EXPECT_EQ(Value("db_debug_openfiles"), 0);
  EXPECT_THAT(lines_, IsEmpty());
}

TEST_F(Database, ReadsRowsAndFieldsOfAQuery) {
  const cell db = Value("db_open", "a.db");
  // One query may hold several statements. Its result is freed at once, so the next query gets
  // handle 1 again.
  Value("db_free_result", Query(db,
                                "CREATE TABLE t (Name TEXT, n INTEGER, x REAL);"
                                "INSERT INTO t VALUES ('one', 1, 1.5), (NULL, 9999999999, -2),"
                                " ('three', -9999999999, NULL)"));
  // A statement without rows still gives a result with a handle, here 1. That is why the SELECT
  // below has handle 2.
  const cell update = Query(db, "UPDATE t SET n = n WHERE 0");
  EXPECT_EQ(Value("db_num_rows", update), 0);
  EXPECT_EQ(Value("db_num_fields", update), 0);
  EXPECT_EQ(Value("db_next_row", update), 0);
  // The handle is valid but the field is not, so the buffer is emptied. With an invalid handle it
  // would keep its text.
  EXPECT_EQ(Call("db_get_field", update, 0, OutBuffer(8, "keep"), 8).Text(2), "");

  const cell result = Query(db, "SELECT Name, n, x FROM t ORDER BY rowid");
  EXPECT_EQ(result, 2);
  EXPECT_EQ(Value("db_debug_openresults"), 2);
  EXPECT_EQ(Value("db_num_rows", result), 3);
  EXPECT_EQ(Value("db_num_fields", result), 3);

  NativeOutcome field = Call("db_field_name", result, 0, OutBuffer(8), 8);
  EXPECT_EQ(field.value, 1);
  EXPECT_EQ(field.Text(2), "Name");
  EXPECT_EQ(Call("db_field_name", result, 3, OutBuffer(8, "keep"), 8), Returned(0));
  EXPECT_EQ(Call("db_field_name", result, 3, OutBuffer(8, "keep"), 8).Text(2), "");

  // Size 3 cuts "one" to two characters and the closing zero; the call still counts as a success.
  field = Call("db_get_field", result, 0, OutBuffer(3), 3);
  EXPECT_EQ(field.value, 1);
  EXPECT_EQ(field.Text(2), "on");
  for (const cell outside : {-1, 3}) {
    field = Call("db_get_field", result, outside, OutBuffer(8, "keep"), 8);
    EXPECT_EQ(field.value, 0);
    EXPECT_EQ(field.Text(2), "");
  }
  EXPECT_EQ(Value("db_get_field_int", result, 1), 1);
  EXPECT_EQ(Call("db_get_field_float", result, 2).Float(), 1.5f);
  EXPECT_EQ(Call("db_get_field_assoc", result, "Name", OutBuffer(8), 8).Text(2), "one");
  // Column names must match in case: "Name" is found, "name" and "NAME" are not.
  field = Call("db_get_field_assoc", result, "name", OutBuffer(8, "keep"), 8);
  EXPECT_EQ(field.value, 0);
  EXPECT_EQ(field.Text(2), "");
  EXPECT_EQ(Value("db_get_field_assoc_int", result, "NAME"), 0);

  // NULL is the empty text, and 64-bit values are clamped.
  EXPECT_EQ(Value("db_next_row", result), 1);
  field = Call("db_get_field", result, 0, OutBuffer(8, "keep"), 8);
  EXPECT_EQ(field.value, 1);
  EXPECT_EQ(field.Text(2), "");
  // 9999999999 does not fit into 32 bits and becomes the largest cell value rather than its low
  // bits.
  EXPECT_EQ(Value("db_get_field_assoc_int", result, "n"), INT32_MAX);
  EXPECT_EQ(Call("db_get_field_assoc_float", result, "x").Float(), -2.0f);

  // The last row stays current.
  EXPECT_EQ(Value("db_next_row", result), 1);
  EXPECT_EQ(Value("db_next_row", result), 0);
  // The failed step did not move past row three, whose -9999999999 is clamped to the smallest cell
  // value.
  EXPECT_EQ(Value("db_get_field_int", result, 1), INT32_MIN);
  // NULL reads as 0 for a float, and so does a column that does not exist.
  EXPECT_EQ(Call("db_get_field_float", result, 2).Float(), 0.0f);
  EXPECT_EQ(Call("db_get_field_assoc_float", result, "y").Float(), 0.0f);

  // Results outlive their database.
  EXPECT_EQ(Value("db_close", db), 1);
  // The rows can still be read although the database is closed, so a result has to be freed
  // separately.
  EXPECT_EQ(Call("db_get_field_assoc", result, "Name", OutBuffer(8), 8).Text(2), "three");
  EXPECT_EQ(Value("db_free_result", result), 1);
  EXPECT_EQ(Value("db_free_result", result), 0);
  // Handle 2 is free again, which leaves the update's result in slot 1.
  EXPECT_EQ(Value("db_debug_openresults"), 1);
  EXPECT_EQ(Value("db_free_result", update), 1);
  EXPECT_EQ(Value("db_debug_openresults"), 0);
  EXPECT_THAT(lines_, IsEmpty());
}

TEST_F(Database, LogsFaultsOnlyWhenAskedTo) {
  const cell db = Value("db_open", "a.db");
  // The same calls run twice, with logging off and then on, so that return values and buffers are
  // shown not to depend on it. Their order is the order of the expected lines.
  const auto faults = [&] {
    EXPECT_EQ(Value("db_query", db, "SELECT nonsense FROM nowhere"), 0);
    // The open database has handle 1, so none of these three names one.
    for (const cell handle : {0, 2, -1}) {
      EXPECT_EQ(Value("db_close", handle), 0);
      EXPECT_EQ(Value("db_query", handle, "SELECT 1"), 0);
    }
    // The extra 0 is a field number for the two getters; the other natives take just the handle.
    for (const char* native : {"db_free_result", "db_num_rows", "db_next_row", "db_num_fields",
                               "db_get_field_int", "db_get_field_float"}) {
      EXPECT_EQ(Value(native, 7, 0), 0) << native;
    }
    for (const char* native : {"db_field_name", "db_get_field"}) {
      EXPECT_EQ(Call(native, 7, 0, OutBuffer(8, "keep"), 8).Text(2), "keep") << native;
    }
    EXPECT_EQ(Call("db_get_field_assoc", 7, "n", OutBuffer(8, "keep"), 8).Text(2), "keep");
    EXPECT_EQ(Value("db_get_field_assoc_int", 7, "n"), 0);
    // Compared as a cell: the bits of 0.0f are all zero.
    EXPECT_EQ(Value("db_get_field_assoc_float", 7, "n"), 0);
    EXPECT_EQ(Value("db_open", "nosuchfolder/a.db"), 0);
  };
  faults();
  EXPECT_THAT(lines_, IsEmpty());

  console_.SetIntVariable("db_logging", 1);
  faults();
  // Handles are printed unsigned, so -1 appears as 4294967295. The failed query logs SQLite's own
  // message, and the lines for results differ from those for databases by the "()" after the name.
  EXPECT_THAT(lines_,
              ElementsAre("[Warning] db_query: Query failed: no such table: nowhere",
                          "[Error] db_close: invalid database handle 0",
                          "[Error] db_query: invalid database handle 0",
                          "[Error] db_close: invalid database handle 2",
                          "[Error] db_query: invalid database handle 2",
                          "[Error] db_close: invalid database handle 4294967295",
                          "[Error] db_query: invalid database handle 4294967295",
                          "[Error] db_free_result(): invalid result handle 7",
                          "[Error] db_num_rows(): invalid result handle 7",
                          "[Error] db_next_row(): invalid result handle 7",
                          "[Error] db_num_fields(): invalid result handle 7",
                          "[Error] db_get_field_int(): invalid result handle 7",
                          "[Error] db_get_field_float(): invalid result handle 7",
                          "[Error] db_field_name(): invalid result handle 7",
                          "[Error] db_get_field(): invalid result handle 7",
                          "[Error] db_get_field_assoc(): invalid result handle 7",
                          "[Error] db_get_field_assoc_int(): invalid result handle 7",
                          "[Error] db_get_field_assoc_float(): invalid result handle 7",
                          "[Error] Can't open sqlite database scriptfiles/nosuchfolder/a.db."));

  lines_.clear();
  // Switching the fault log off shows that query logging works without it.
  console_.SetIntVariable("db_logging", 0);
  console_.SetIntVariable("db_log_queries", 1);
  // 8 + 2000 + 1 = 2009 characters, of which the log line keeps the first 1024.
  const std::string query = "SELECT '" + std::string(2000, 'q') + "'";
  Value("db_free_result", Query(db, query));
  EXPECT_THAT(lines_, ElementsAre("[db_log_queries]: " + query.substr(0, 1024)));
  Value("db_close", db);
}

TEST_F(Database, GivesPlugInsTheAddressesWhereACellHoldsThem) {
  const cell db = Value("db_open", "a.db");
  const cell result = Query(db, "SELECT 1 UNION SELECT 2");
  const cell address = Value("db_get_result_mem_handle", result);
  // A cell can hold an address just where pointers are as small as a cell, so the build decides
  // which half is tested. In the first half the address must lead to the result's own record.
  if constexpr (sizeof(void*) == sizeof(cell)) {
    const auto* record = reinterpret_cast<const DbResult*>(static_cast<uintptr_t>(address));
    EXPECT_EQ(record->rows, 2);
    EXPECT_EQ(record->columns, 1);
    EXPECT_NE(Value("db_get_mem_handle", db), 0);
  } else {
    // The heap of a 64-bit process lies above 4 GiB.
    EXPECT_EQ(address, 0);
    EXPECT_EQ(Value("db_get_mem_handle", db), 0);
  }
  for (const char* native : {"db_get_mem_handle", "db_get_result_mem_handle"}) {
    // Neither 0 nor 2 is a handle in use, as one database and one result are open; both give 0 on
    // every platform.
    EXPECT_EQ(Value(native, 0), 0);
    EXPECT_EQ(Value(native, 2), 0);
  }
  Value("db_free_result", result);
  Value("db_close", db);
}

// What one script writes, a script loaded later reads from the file.
TEST_F(Database, KeepsWhatAScriptWroteForTheNextLoad) {
  ScriptBuilder writer;
  writer.Public("Write")
      .Call("db_open", "keep.db")
      .Set(Global("db"), LastResult())
      .Call("db_query", Global("db"), "CREATE TABLE k (v TEXT); INSERT INTO k VALUES ('kept')")
      .Call("db_free_result", LastResult())
      .Call("db_close", Global("db"))
      .Return();
  // The loaded script is a temporary and is gone at the end of this statement, so the reader below
  // cannot rely on anything it kept in memory.
  EXPECT_EQ(LoadedScript(writer, Attach).Run("Write"), Returned(1));

  ScriptBuilder reader;
  // A buffer of 16 cells in the script's own data, which the query fills and the test reads by
  // name after the run.
  reader.Variable("value", OutBuffer(16));
  reader.Public("Read")
      .Call("db_open", "keep.db")
      .Set(Global("db"), LastResult())
      .Call("db_query", Global("db"), "SELECT v FROM k")
      .Call("db_get_field_assoc", LastResult(), "v", Global("value"), 16)
      .Call("db_close", Global("db"))
      .Return();
  LoadedScript script(reader, Attach);
  EXPECT_EQ(script.Run("Read"), Returned(1));
  EXPECT_EQ(script.Text("value"), "kept");
  // The reader closes its database but does not free its result, so that one is still open. The
  // writer freed its own, or the count would be higher.
  EXPECT_EQ(Value("db_debug_openresults"), 1);
}

}  // namespace
