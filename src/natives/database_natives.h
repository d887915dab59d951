// The scripts' SQLite databases: files under "scriptfiles/", opened by name, queried into
// results that hold their whole table, and read row by row. Handles are process-wide: any script
// may use one that another opened, and a handle outlives the script that got it, so unloading a
// script closes nothing. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "vm/machine.h"

// What a result handle names. Plug-ins in the process read it through
// `db_get_result_mem_handle`, so its fields keep this order and these types.
struct DbResult {
  int32_t rows = 0;
  int32_t columns = 0;
  // (rows + 1) x columns texts: the column names, then the data rows; null for an SQL NULL.
  char** table = nullptr;
  char* errorText = nullptr;
  // The data row that the field readers use, from 0.
  int32_t currentRow = 0;
};

// The 18 natives, then an entry whose name and function are null.
std::span<const ScriptNativeEntry> DbNativeTable();

// Binds the script's database natives that are still unbound, as `vm_Register` answers.
int RegisterDbNatives(ScriptMachine* machine);
// At every unload: the databases and results stay, so there is nothing to do. Returns 0.
int CleanupDbNatives(ScriptMachine* machine);
