#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "vm/lib/libraries.h"
#include "vm/lib/library_native.h"
#include "vm/lib/script_file.h"
#include "vm/lib/script_path.h"

namespace {

constexpr cell kNoHandle = 0;
constexpr cell kModeMask = 0x7FFF;
constexpr cell kFailed = -1;

// Handles outlive the script that opened them and are never used again, so a stale one cannot reach
// another script's file.
std::unordered_map<cell, ScriptFile> g_files;
ucell g_lastHandle = kNoHandle;

cell AddFile(std::optional<ScriptFile> file) {
  if (!file || g_lastHandle == std::numeric_limits<ucell>::max()) return kNoHandle;
  const auto handle = static_cast<cell>(++g_lastHandle);
  g_files.emplace(handle, std::move(*file));
  return handle;
}

ScriptFile* FindFile(cell handle) {
  const auto found = g_files.find(handle);
  return found != g_files.end() ? &found->second : nullptr;
}

// The first `size` cells of an array, or as many of them as the script has.
std::span<StoredCell> AcceptedCells(const LibraryCall& call, cell address, cell size) {
  const std::span<StoredCell> cells = call.memory.CellsFrom(address);
  return cells.first(std::min<size_t>(cells.size(), std::max(size, 0)));
}

cell n_fopen(ScriptString name, cell mode) {
  const auto path = ResolveScriptPath(name.Text());
  return path ? AddFile(ScriptFile::Open(*path, ScriptFileMode{mode & kModeMask})) : kNoHandle;
}

cell n_ftemp() { return AddFile(ScriptFile::OpenTemporary()); }

bool n_fclose(cell handle) {
  auto released = g_files.extract(handle);
  return released && released.mapped().Close();
}

// Of a packed string scripts learn only whether it was written, not its length.
cell n_fwrite(cell handle, ScriptString string) {
  ScriptFile* file = FindFile(handle);
  if (file == nullptr) return 0;
  if (string.IsPacked()) return file->Write(string.Text()) ? 1 : kFailed;
  cell written = 0;
  for (size_t i = 0; i < string.Length(); ++i) {
    const std::string bytes = EncodeUtf8(string[i]);
    if (bytes.empty()) continue;
    if (!file->Write(bytes)) break;
    ++written;
  }
  return written;
}

cell n_fread(const LibraryCall& call, cell handle, cell string, cell size, bool pack) {
  ScriptFile* file = FindFile(handle);
  if (file == nullptr || size < 1) return 0;
  const size_t room = call.memory.CellsFrom(string).size();
  if (room == 0) return call.Raise(VM_RESULT_NATIVE_FAILED);
  // `size` may overstate the array. One cell beyond the room shows that a line does not fit.
  const size_t limit = StringCapacity(std::min<size_t>(size, room + 1), FormOf(pack));
  const int64_t start = file->Position();
  const Characters line = pack ? file->ReadByteLine(limit) : file->ReadUtf8Line(limit);
  if (!StoreCharacters(call.memory, string, 0, line, FormOf(pack))) {
    // A line that the script cannot take is left for a read that can.
    file->Restore(start);
    return call.Raise(VM_RESULT_NATIVE_FAILED);
  }
  return static_cast<cell>(line.size());
}

bool n_fputchar(cell handle, cell value, bool utf8) {
  ScriptFile* file = FindFile(handle);
  const std::string bytes = utf8 ? EncodeUtf8(value) : std::string(1, static_cast<char>(value));
  return file != nullptr && !bytes.empty() && file->Write(bytes);
}

// Compiled scripts pass a second argument that has no meaning.
cell n_fgetchar(cell handle, cell, bool utf8) {
  ScriptFile* file = FindFile(handle);
  if (file == nullptr) return kFailed;
  const Characters read = utf8 ? file->ReadUtf8Line(1) : file->ReadByteLine(1);
  return read.empty() ? kFailed : read.front();
}

cell n_fblockwrite(const LibraryCall& call, cell handle, cell buffer, cell size) {
  ScriptFile* file = FindFile(handle);
  if (file == nullptr) return 0;
  return static_cast<cell>(file->WriteCells(AcceptedCells(call, buffer, size)));
}

cell n_fblockread(const LibraryCall& call, cell handle, cell buffer, cell size) {
  ScriptFile* file = FindFile(handle);
  if (file == nullptr) return 0;
  return static_cast<cell>(file->ReadCells(AcceptedCells(call, buffer, size)));
}

// Scripts rely on 0 for success, not on the new position.
cell n_fseek(cell handle, cell position, cell whence) {
  ScriptFile* file = FindFile(handle);
  return file != nullptr && file->Seek(position, SeekOrigin{whence}) ? 0 : kFailed;
}

cell n_flength(cell handle) {
  ScriptFile* file = FindFile(handle);
  if (file == nullptr) return 0;
  return static_cast<cell>(std::min<int64_t>(file->Length(), std::numeric_limits<cell>::max()));
}

bool n_fexist(ScriptString name) {
  const auto path = ResolveScriptPath(name.Text());
  return path && access(path->c_str(), F_OK) == 0;
}

bool n_fremove(ScriptString name) {
  const auto path = ResolveScriptPath(name.Text());
  return path && std::remove(path->c_str()) == 0;
}

constexpr ScriptNativeEntry kNatives[] = {
    LibraryNative<n_fopen>("fopen"),
    LibraryNative<n_fclose>("fclose"),
    LibraryNative<n_fwrite>("fwrite"),
    LibraryNative<n_fread>("fread"),
    LibraryNative<n_fputchar>("fputchar"),
    LibraryNative<n_fgetchar>("fgetchar"),
    LibraryNative<n_fblockwrite>("fblockwrite"),
    LibraryNative<n_fblockread>("fblockread"),
    LibraryNative<n_ftemp>("ftemp"),
    LibraryNative<n_fseek>("fseek"),
    LibraryNative<n_fexist>("fexist"),
    LibraryNative<n_flength>("flength"),
    LibraryNative<n_fremove>("fremove"),
    {},
};

}  // namespace

int vm_FileAttach(ScriptMachine* machine) { return vm_Register(machine, kNatives, -1); }

int vm_FileDetach(ScriptMachine*) {
  for (auto& [handle, file] : g_files) file.Flush();
  return VM_RESULT_NONE;
}
