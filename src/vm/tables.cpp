// Queries of an image's tables: counts, entries by index, and look-ups.

#include <compare>
#include <limits>

#include "vm/image.h"
#include "vm/machine.h"

namespace {

// Doubles as SearchSorted's miss marker and as the index that vm_LookupNative and vm_LookupPublic
// hand to the caller when a name is absent.
constexpr int kNoIndex = std::numeric_limits<int32_t>::max();
constexpr int kTagsVersion = 5;

// Empty when ScriptImage::Of gives no image; the public functions report that as
// VM_RESULT_PARAMETER_ERROR.
std::optional<ScriptTable> TableOf(const ScriptMachine* machine, TableKind kind) {
  const std::optional<ScriptImage> image = ScriptImage::Of(machine);
  if (!image) return std::nullopt;
  return image->Table(kind);
}

// False when there is no image, so the tag functions then go on to the general path, which reports
// the parameter error.
bool PredatesTags(const ScriptMachine* machine) {
  const std::optional<ScriptImage> image = ScriptImage::Of(machine);
  return image && image->Header().file_version < kTagsVersion;
}

// The destination must hold name.size() + 1 bytes, as no length is passed in. The copy returns the
// number of characters written, which is exactly where the terminator belongs.
void CopyName(std::string_view name, char* destination) {
  destination[name.copy(destination, name.size())] = '\0';
}

// `compare` orders the entry at an index against the one that is wanted.
template <typename Compare>
int SearchSorted(const ScriptTable& table, Compare compare) {
  // The entries must ascend in the order that `compare` uses. An empty table starts with last at
  // -1, so the loop is skipped and kNoIndex returned.
  int first = 0;
  int last = table.Count() - 1;
  while (first <= last) {
    // Halving the distance avoids the overflow that first + last could reach. With five entries
    // the first probe is 2; if that entry is too small, the next is 3 + (4 - 3) / 2 = 3.
    const int middle = first + (last - first) / 2;
    const std::strong_ordering order = compare(middle);
    if (order == 0) return middle;
    if (order < 0) {
      first = middle + 1;
    } else {
      last = middle - 1;
    }
  }
  return kNoIndex;
}

int SearchByName(const ScriptTable& table, std::string_view name) {
  // The comparison is by character value and respects case, so the table has to be sorted the same
  // way.
  return SearchSorted(table, [&](int index) { return table.Name(index) <=> name; });
}

int ResultOfSearch(int index) { return index == kNoIndex ? VM_RESULT_NOT_FOUND : VM_RESULT_NONE; }

int CountEntries(const ScriptMachine* machine, TableKind kind, int* count) {
  const std::optional<ScriptTable> table = TableOf(machine, kind);
  if (!table || !count) return VM_RESULT_PARAMETER_ERROR;
  *count = table->Count();
  return VM_RESULT_NONE;
}

int GetEntry(const ScriptMachine* machine, TableKind kind, int index, char* name, cell* value) {
  const std::optional<ScriptTable> table = TableOf(machine, kind);
  if (!table || !name) return VM_RESULT_PARAMETER_ERROR;
  // The index is tested before either output is written, so a bad one leaves both buffers as they
  // were.
  if (!table->Has(index)) return VM_RESULT_BAD_ENTRY_POINT;
  CopyName(table->Name(index), name);
  // The value is optional: natives and publics pass null here and get the name alone.
  if (value) *value = table->Value(index);
  return VM_RESULT_NONE;
}

}  // namespace

int vm_NameLength(ScriptMachine* machine, int* length) {
  const std::optional<ScriptImage> image = ScriptImage::Of(machine);
  if (!image || !length) return VM_RESULT_PARAMETER_ERROR;
  // A name table in a file whose version is below kNameTableVersion is a contradiction, so the
  // header is refused. Without a name table the inline size is the answer.
  if (image->HasNameTable() && image->Header().file_version < kNameTableVersion) {
    return VM_RESULT_BAD_FILE_FORMAT;
  }
  *length = image->HasNameTable() ? image->LongestName() : kInlineNameSize;
  return VM_RESULT_NONE;
}

int vm_NumNatives(ScriptMachine* machine, int* count) {
  return CountEntries(machine, TableKind::Natives, count);
}

int vm_CountPublics(ScriptMachine* machine, int* count) {
  return CountEntries(machine, TableKind::Publics, count);
}

int vm_NumPubVars(ScriptMachine* machine, int* count) {
  return CountEntries(machine, TableKind::PubVars, count);
}

int vm_NumTags(ScriptMachine* machine, int* count) {
  // A version 4 file yields a count of 0 with VM_RESULT_NEWER_VERSION. A null count skips this
  // branch and gets its parameter error from CountEntries.
  if (count && PredatesTags(machine)) {
    *count = 0;
    return VM_RESULT_NEWER_VERSION;
  }
  return CountEntries(machine, TableKind::Tags, count);
}

int vm_GetNative(ScriptMachine* machine, int index, char* name) {
  return GetEntry(machine, TableKind::Natives, index, name, nullptr);
}

int vm_GetPublic(ScriptMachine* machine, int index, char* name) {
  return GetEntry(machine, TableKind::Publics, index, name, nullptr);
}

int vm_GetPubVar(ScriptMachine* machine, int index, char* name, cell* address) {
  return GetEntry(machine, TableKind::PubVars, index, name, address);
}

int vm_GetTag(ScriptMachine* machine, int index, char* name, cell* id) {
  // For files older than tags the outputs are blanked and the index is not looked at.
  if (name && PredatesTags(machine)) {
    *name = '\0';
    if (id) *id = 0;
    return VM_RESULT_NEWER_VERSION;
  }
  return GetEntry(machine, TableKind::Tags, index, name, id);
}

int vm_LookupNative(ScriptMachine* machine, const char* name, int* index) {
  const std::optional<ScriptTable> natives = TableOf(machine, TableKind::Natives);
  if (!natives || !name || !index) return VM_RESULT_PARAMETER_ERROR;
  // A linear scan, which needs no order among the natives, unlike the binary search used for
  // publics. Without a match `found` ends at Count(), which is no entry, and becomes kNoIndex.
  int found = 0;
  while (found < natives->Count() && natives->Name(found) != name) ++found;
  *index = natives->Has(found) ? found : kNoIndex;
  return ResultOfSearch(*index);
}

int vm_LookupPublic(ScriptMachine* machine, const char* name, int* index) {
  const std::optional<ScriptTable> publics = TableOf(machine, TableKind::Publics);
  if (!publics || !name || !index) return VM_RESULT_PARAMETER_ERROR;
  *index = SearchByName(*publics, name);
  return ResultOfSearch(*index);
}

int vm_LookupPubVar(ScriptMachine* machine, const char* name, cell* address) {
  const std::optional<ScriptTable> variables = TableOf(machine, TableKind::PubVars);
  if (!variables || !name || !address) return VM_RESULT_PARAMETER_ERROR;
  // A miss stores 0 in the address, so callers must use the result code to tell it from a variable
  // whose value is 0.
  const int index = SearchByName(*variables, name);
  *address = index == kNoIndex ? 0 : cell{variables->Value(index)};
  return ResultOfSearch(index);
}

int vm_FindTagId(ScriptMachine* machine, cell id, char* name) {
  const std::optional<ScriptTable> tags = TableOf(machine, TableKind::Tags);
  if (!tags || !name) return VM_RESULT_PARAMETER_ERROR;
  *name = '\0';
  // The binary search below relies on strictly ascending ids, so the order is proved first. Ids 3,
  // 7, 7 fail at index 2. The name is already empty by then, and stays so on a bad format or a
  // miss.
  for (int index = 1; index < tags->Count(); ++index) {
    if (tags->Value(index - 1) >= tags->Value(index)) return VM_RESULT_BAD_FILE_FORMAT;
  }
  const int found = SearchSorted(*tags, [&](int index) { return cell{tags->Value(index)} <=> id; });
  if (found != kNoIndex) CopyName(tags->Name(found), name);
  return ResultOfSearch(found);
}
