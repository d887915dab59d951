// The script machine's C interface, for the hosts and, through a table of these functions, for
// plug-ins. Unless it says otherwise a function returns a `VM_RESULT_` code, and gives
// `VM_RESULT_PARAMETER_ERROR` for a machine without an image or a null pointer that it needs.
// A machine, together with its clones, belongs to one thread at a time.
//
// The functions that take host pointers to cells trust them. Our own natives reach script memory
// through "vm/script_memory.h" instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vm/machine_types.h"

// Loading and releasing.

// Both give the machine a block of its own, which `vm_FreeImage` releases.
int vm_LoadImageFile(ScriptMachine* machine, const char* path);
// `bytes` must be as long as their header says.
int vm_LoadImageMemory(ScriptMachine* machine, const void* bytes);
// Prepares the image at the start of a block of its `memory_size`. A failure changes nothing.
int vm_Init(ScriptMachine* machine, void* block);
// `data` must hold the image's data, heap and stack. Release a clone before its source.
int vm_Clone(ScriptMachine* target, ScriptMachine* source, void* data);
// For whoever frees a block that he gave to `vm_Init`. The machine stays usable.
int vm_Teardown(ScriptMachine* machine);
// Clears the record. Never call it on a machine with a run under way.
int vm_FreeImage(ScriptMachine* machine);
// Always `VM_RESULT_NO_JIT`.
int vm_CompileJit(ScriptMachine* machine, void* relocations, void* nativeCode);

// The image's header and tables. A buffer for a name must hold `vm_NameLength` + 1 bytes.

int vm_HeaderFlags(ScriptMachine* machine, uint16_t* flags);
// Each output may be null.
int vm_MemorySizes(ScriptMachine* machine, int* codeSize, int* dataSize, int* stackAndHeapSize);
int vm_NameLength(ScriptMachine* machine, int* length);

int vm_NumNatives(ScriptMachine* machine, int* count);
int vm_CountPublics(ScriptMachine* machine, int* count);
int vm_NumPubVars(ScriptMachine* machine, int* count);
int vm_NumTags(ScriptMachine* machine, int* count);

int vm_GetNative(ScriptMachine* machine, int index, char* name);
int vm_GetPublic(ScriptMachine* machine, int index, char* name);
int vm_GetPubVar(ScriptMachine* machine, int index, char* name, cell* address);
int vm_GetTag(ScriptMachine* machine, int index, char* name, cell* id);

// A name that is not found gives the index 0x7FFFFFFF, which `vm_Exec` refuses.
int vm_LookupNative(ScriptMachine* machine, const char* name, int* index);
int vm_LookupPublic(ScriptMachine* machine, const char* name, int* index);
int vm_LookupPubVar(ScriptMachine* machine, const char* name, cell* address);
int vm_FindTagId(ScriptMachine* machine, cell id, char* name);

// Natives.

// Binds the script's unbound natives, so the first list to offer a name wins. A `count` of -1 reads
// up to the null name. `VM_RESULT_NOT_FOUND` while any stays unbound: the script cannot run yet.
int vm_Register(ScriptMachine* machine, const ScriptNativeEntry* list, int count);
// Every call returns, and overwrites, the same entry.
ScriptNativeEntry* vm_MakeNativeEntry(const char* name, ScriptNative function);
// The default dispatcher. It patches the calling instruction, which from then on calls the native
// without any dispatcher.
int vm_Callback(ScriptMachine* machine, cell index, cell* result, cell* params);
int vm_SetCallback(ScriptMachine* machine, ScriptNativeDispatcher dispatcher);
int vm_SetDebugHook(ScriptMachine* machine, ScriptDebugHook hook);
// Ends the run with `code` when the running native returns. Codes below 1 are ignored.
int vm_RaiseError(ScriptMachine* machine, int code);

int vm_GetUserData(ScriptMachine* machine, cell tag, void** value);
int vm_SetUserData(ScriptMachine* machine, cell tag, void* value);

// Running. Arguments are pushed last first. `address` and `cells` outputs may be null.

// Runs a public, `VM_RUN_MAIN` or `VM_RUN_CONTINUE`. `result` may be null; an abort leaves it
// alone. A native may run the machine that called it, if it saves and restores the record.
int vm_Exec(ScriptMachine* machine, cell* result, int index);
int vm_PushValue(ScriptMachine* machine, cell value);
int vm_PushArray(ScriptMachine* machine, cell* address, cell** cells, const cell* source,
                 int count);
// With `wide`, `text` points at `wchar_t`s, here and below.
int vm_PushString(ScriptMachine* machine, cell* address, cell** cells, const char* text, int packed,
                  int wide);
int vm_Allot(ScriptMachine* machine, int count, cell* address, cell** cells);
// Releases everything allotted at and above `address`.
int vm_HeapRewind(ScriptMachine* machine, cell address);

// Memory and strings.

// Refuses addresses outside the data and in the free gap between heap and stack.
int vm_GetAddr(ScriptMachine* machine, cell address, cell** cells);
// Null where `vm_GetAddr` refuses.
cell* vm_RawAddr(ScriptMachine* machine, cell address);
int vm_StrLen(const cell* string, int* length);
// `size` counts cells, the terminator's included. Narrow characters are zero-extended.
int vm_SetString(cell* destination, const char* text, int packed, int wide, size_t size);
// `size` counts the characters of `destination`, the terminator included.
int vm_ReadString(char* destination, const cell* string, int wide, size_t size);
// Writes at most `size` cells, unpacked, and returns the number of characters. Nothing is written
// when `size` is below 1 or a cell to be written is refused. Characters but the first are
// sign-extended, which scripts that compare names rely on.
int vm_StoreString(ScriptMachine* machine, cell address, std::string_view text, cell size);

// UTF-8 with the five- and six-byte forms. `next` may be null; a failure sets it to the start.

int vm_UTF8Get(const char* text, const char** next, cell* codePoint);
// A negative code point is written as its low byte.
int vm_UTF8Put(char* destination, char** next, int room, cell codePoint);
int vm_UTF8Len(const cell* string, int* length);
int vm_UTF8Valid(const char* text, int* count);

const char* vm_ErrorText(int code);

// Where `vm_ReportError` writes, and the script that its line names: the path of the gamemode file
// last loaded. The host sets both before it loads a script; until then a report goes nowhere.
struct ScriptErrorReporter {
  void (*log)(std::string_view line) = nullptr;
  const char* (*scriptPath)() = nullptr;
};
void vm_SetErrorReporter(const ScriptErrorReporter& reporter);
// Logs a run-time error line for a code other than 0.
void vm_ReportError(int code);

// Images are little-endian and so is every host that we build for: nothing is ever swapped.
bool check_endian();
uint16_t vm_Align16(uint16_t value);
uint32_t vm_Align32(uint32_t value);
