// A `maxlength` counts the cells of the destination. It may overstate the array, so what is tested
// is the range that is really written; when that is refused, the script's run ends.

#include <algorithm>
#include <cstring>
#include <string>

#include "vm/lib/characters.h"
#include "vm/lib/libraries.h"
#include "vm/lib/library_native.h"
#include "vm/lib/uuencoding.h"

namespace {

constexpr size_t kLongestNumberText = 49;
constexpr size_t kLongestUuLine = 85;

cell LengthOf(const ScriptString& string) { return static_cast<cell>(string.Length()); }

cell CharacterAt(const ScriptString& string, size_t index, bool ignoreCase) {
  return ignoreCase ? LowerCaseOf(string[index]) : string[index];
}

// The order of the first `count` characters of `b` and those of `a` from `start` on: -1, 0 or 1.
cell Compare(const ScriptString& a, cell start, const ScriptString& b, cell count,
             bool ignoreCase) {
  for (cell i = 0; i < count; ++i) {
    const cell left = CharacterAt(a, start + i, ignoreCase);
    const cell right = CharacterAt(b, i, ignoreCase);
    if (left != right) return left < right ? -1 : 1;
  }
  return 0;
}

// Stores as many of `characters` as fit from `position` on, and returns their number.
cell StoreWithin(const LibraryCall& call, cell dest, cell maxlength, size_t position,
                 std::span<const cell> characters, StringForm form) {
  if (maxlength < 1) return 0;
  const size_t capacity = StringCapacity(maxlength, form);
  if (position > capacity) return 0;
  const size_t count = std::min(characters.size(), capacity - position);
  if (!StoreCharacters(call.memory, dest, position, characters.first(count), form)) {
    return call.Raise(VM_RESULT_NATIVE_FAILED);
  }
  return static_cast<cell>(count);
}

cell n_strlen(ScriptString string) { return LengthOf(string); }

// The comparison has a sign, so a packed string that starts with 0x80 or more reads as unpacked.
bool n_ispacked(const LibraryCall& call, cell string) {
  constexpr cell kHighestUnpacked = 0xFFFFFE;
  return call.memory.Read(string).value_or(0) > kHighestUnpacked;
}

cell n_strpack(const LibraryCall& call, cell dest, ScriptString source, cell maxlength) {
  return StoreWithin(call, dest, maxlength, 0, CopyCharacters(source), StringForm::Packed);
}

cell n_strunpack(const LibraryCall& call, cell dest, ScriptString source, cell maxlength) {
  return StoreWithin(call, dest, maxlength, 0, CopyCharacters(source), StringForm::Unpacked);
}

cell n_strcat(const LibraryCall& call, cell dest, ScriptString source, cell maxlength) {
  const ScriptString head = call.memory.String(dest);
  const StringForm form = head.Length() == 0 ? source.Form() : head.Form();
  return StoreWithin(call, dest, maxlength, head.Length(), CopyCharacters(source), form);
}

cell n_strmid(const LibraryCall& call, cell dest, ScriptString source, cell start, cell end,
              cell maxlength) {
  start = std::clamp(start, 0, LengthOf(source));
  const Characters slice = CopyCharacters(source, start, std::max(start, end) - start);
  return StoreWithin(call, dest, maxlength, 0, slice, source.Form());
}

cell n_strcmp(ScriptString a, ScriptString b, bool ignoreCase, cell length) {
  const cell count = std::min({LengthOf(a), LengthOf(b), length});
  // Scripts rely on an empty string comparing equal to any other.
  if (count == 0) return 0;
  const cell order = Compare(a, 0, b, count, ignoreCase);
  return order != 0 || count == length ? order : LengthOf(a) - LengthOf(b);
}

cell n_strfind(ScriptString string, ScriptString sub, bool ignoreCase, cell from) {
  if (sub.Length() == 0) return -1;
  const cell last = LengthOf(string) - LengthOf(sub);
  for (cell position = std::max(from, 0); position <= last; ++position) {
    if (Compare(string, position, sub, LengthOf(sub), ignoreCase) == 0) return position;
  }
  return -1;
}

cell n_strdel(const LibraryCall& call, cell address, cell start, cell end) {
  if (!call.memory.Read(address)) return call.Raise(VM_RESULT_NATIVE_FAILED);
  const ScriptString string = call.memory.String(address);
  if (start < 0 || start >= LengthOf(string) || end <= start) return 0;
  const Characters tail = CopyCharacters(string, end);
  // Bytes left behind the terminator would make an emptied packed string an unpacked one.
  if (start == 0 && tail.empty()) return call.memory.Write(address, 0);
  return OverwriteCharacters(call.memory, address, start, tail, string.Form());
}

cell n_strins(const LibraryCall& call, cell address, ScriptString sub, cell position) {
  const ScriptString string = call.memory.String(address);
  if (position < 0 || position > LengthOf(string)) return call.Raise(VM_RESULT_NATIVE_FAILED);
  Characters rest = CopyCharacters(sub);
  for (size_t i = position; i < string.Length(); ++i) rest.push_back(string[i]);
  const bool stored =
      string.Length() == 0
          ? StoreCharacters(call.memory, address, 0, rest, sub.Form())
          : OverwriteCharacters(call.memory, address, position, rest, string.Form());
  return stored ? 1 : call.Raise(VM_RESULT_NATIVE_FAILED);
}

// Scripts rely on the result wrapping.
cell n_strval(ScriptString string) {
  if (string.Length() > kLongestNumberText) return 0;
  const std::string text = string.Text();
  const char* next = text.c_str();
  while (*next > 0 && *next <= ' ') ++next;
  const bool negative = *next == '-';
  if (negative || *next == '+') ++next;
  ucell value = 0;
  for (; *next >= '0' && *next <= '9'; ++next) value = value * 10 + (*next - '0');
  return static_cast<cell>(negative ? 0 - value : value);
}

cell n_valstr(const LibraryCall& call, cell dest, cell value, bool pack) {
  const std::string text = std::to_string(value);
  if (!call.memory.WriteString(dest, text, ScriptMemory::kNoLimit, FormOf(pack))) {
    return call.Raise(VM_RESULT_NATIVE_FAILED);
  }
  return static_cast<cell>(text.size());
}

// Returns the count that the line states, even when fewer bytes fit.
cell n_uudecode(const LibraryCall& call, cell dest, ScriptString source, cell maxlength) {
  if (maxlength < 1) return 0;
  const std::vector<uint8_t> bytes = DecodeUuLine(source.Text(kLongestUuLine));
  const auto target =
      call.memory.Bytes(dest, std::min<int64_t>(bytes.size(), int64_t{maxlength} * kCellSize));
  if (!target) return call.Raise(VM_RESULT_NATIVE_FAILED);
  std::copy_n(bytes.begin(), target->size(), target->begin());
  return static_cast<cell>(bytes.size());
}

// Returns the length that the line would have with its last group padded. Bytes that make no line,
// or none that fits, give the empty string and 0.
cell n_uuencode(const LibraryCall& call, cell dest, cell source, cell byteCount, cell maxlength) {
  if (maxlength < 1) return 0;
  const auto bytes = call.memory.Bytes(source, byteCount);
  std::string line;
  if (bytes && bytes->size() <= kMostBytesPerUuLine) line = EncodeUuLine(*bytes);
  if (line.size() > StringCapacity(maxlength, StringForm::Packed)) line.clear();
  if (!call.memory.WriteString(dest, line, maxlength, StringForm::Packed)) {
    return call.Raise(VM_RESULT_NATIVE_FAILED);
  }
  return line.empty() ? 0 : (byteCount + 2) / 3 * 4 + 2;
}

bool n_memcpy(const LibraryCall& call, cell dest, cell source, cell index, cell byteCount,
              cell maxlength) {
  const int64_t end = int64_t{index} + byteCount;
  if (index < 0 || end > int64_t{maxlength} * kCellSize) return false;
  const auto from = call.memory.Bytes(source, byteCount);
  const auto to = call.memory.Bytes(dest, end);
  if (!from || !to) return false;
  std::memmove(to->data() + index, from->data(), from->size());
  return true;
}

constexpr ScriptNativeEntry kNatives[] = {
    LibraryNative<n_ispacked>("ispacked"),   LibraryNative<n_memcpy>("memcpy"),
    LibraryNative<n_strcat>("strcat"),       LibraryNative<n_strcmp>("strcmp"),
    LibraryNative<n_strdel>("strdel"),       LibraryNative<n_strfind>("strfind"),
    LibraryNative<n_strins>("strins"),       LibraryNative<n_strlen>("strlen"),
    LibraryNative<n_strmid>("strmid"),       LibraryNative<n_strpack>("strpack"),
    LibraryNative<n_strunpack>("strunpack"), LibraryNative<n_strval>("strval"),
    LibraryNative<n_uudecode>("uudecode"),   LibraryNative<n_uuencode>("uuencode"),
    LibraryNative<n_valstr>("valstr"),       {},
};

}  // namespace

int vm_StringAttach(ScriptMachine* machine) { return vm_Register(machine, kNatives, -1); }

int vm_StringDetach(ScriptMachine*) { return VM_RESULT_NONE; }
