// UTF-8 as scripts' stored files hold it: up to six bytes, and neither 0xFFFE nor 0xFFFF.

#include <bit>
#include <iterator>

#include "vm/machine.h"
#include "vm/script_memory.h"

namespace {

constexpr int kBitsPerFollower = 6;
constexpr uint8_t kFollowerTag = 0x80;
constexpr uint8_t kFollowerMask = 0x3F;

// The least code point that needs one, two ... five bytes after the first.
constexpr cell kLeastWithFollowers[] = {0x80, 0x800, 0x10000, 0x200000, 0x4000000};
constexpr int kMaxFollowers = std::size(kLeastWithFollowers);

// Counts the thresholds that the code point reaches: 0x20AC passes 0x80 and 0x800 but not 0x10000,
// giving 2 followers and so three bytes.
int FollowerCount(cell codePoint) {
  int count = 0;
  while (count < kMaxFollowers && codePoint >= kLeastWithFollowers[count]) ++count;
  return count;
}

bool IsEncodable(cell codePoint) {
  const bool isSurrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  return !isSurrogate && codePoint != 0xFFFE && codePoint != 0xFFFF;
}

// Moves `text` past the character, unless that is malformed.
std::optional<cell> Decode(const char*& text) {
  // Plain char may be signed, and countl_one accepts unsigned types only.
  const auto first = static_cast<uint8_t>(*text);
  const int leadingOnes = std::countl_one(first);
  // The terminator counts as a one-byte character too and is stepped over, so a loop must test for
  // it before decoding, as vm_UTF8Valid does.
  if (leadingOnes == 0) return *text++;
  const int followers = leadingOnes - 1;
  // One leading one marks a stray follower byte; 0xFE and 0xFF would ask for 6 and 7 followers.
  if (followers < 1 || followers > kMaxFollowers) return std::nullopt;

  // Strips the length bits: 0xE2 has three leading ones, so the mask is 0x1F and 2 remains.
  // Followers 0x82 and 0xAC then make it 0x82 and 0x20AC.
  cell codePoint = first & (0xFF >> leadingOnes);
  for (int index = 1; index <= followers; ++index) {
    const auto byte = static_cast<uint8_t>(text[index]);
    // A terminator fails this test, so a sequence cut short never leads to reading beyond the
    // string's end.
    if ((byte & ~kFollowerMask) != kFollowerTag) return std::nullopt;
    codePoint = codePoint << kBitsPerFollower | (byte & kFollowerMask);
  }
  // Refuses overlong forms: 0xC0 0x80 decodes to 0, which needs no follower but came with one.
  if (FollowerCount(codePoint) != followers || !IsEncodable(codePoint)) return std::nullopt;
  text += 1 + followers;
  return codePoint;
}

}  // namespace

int vm_UTF8Get(const char* text, const char** next, cell* codePoint) {
  const std::optional<cell> decoded = text ? Decode(text) : std::nullopt;
  // Decode moves `text` only on success, so after a failure this is still the start of the
  // malformed character.
  if (next) *next = text;
  if (codePoint) *codePoint = decoded.value_or(0);
  return decoded ? VM_RESULT_NONE : VM_RESULT_PARAMETER_ERROR;
}

int vm_UTF8Put(char* destination, char** next, int room, cell codePoint) {
  if (next) *next = destination;
  int followers = FollowerCount(codePoint);
  // The character takes followers + 1 bytes; no terminator is written or allowed for.
  if (!destination || room <= followers || !IsEncodable(codePoint)) {
    return VM_RESULT_PARAMETER_ERROR;
  }
  // For two followers 0xFF00 >> 3 is 0x1FE0, whose low byte 0xE0 survives the cast. A single byte
  // has no length bits, hence the special case of 0.
  const int leadingOnes = followers == 0 ? 0 : followers + 1;
  const int lengthTag = 0xFF00 >> leadingOnes;
  *destination++ = static_cast<char>(lengthTag | codePoint >> (followers * kBitsPerFollower));
  while (followers-- > 0) {
    const cell bits = codePoint >> (followers * kBitsPerFollower);
    *destination++ = static_cast<char>(kFollowerTag | (bits & kFollowerMask));
  }
  if (next) *next = destination;
  return VM_RESULT_NONE;
}

int vm_UTF8Len(const cell* string, int* length) {
  if (const int result = vm_StrLen(string, length)) return result;
  const ScriptString characters(StoredCell::At(string), *length);
  // For a packed string the length from vm_StrLen stands as the answer.
  if (characters.IsPacked()) return VM_RESULT_NONE;
  *length = 0;
  for (size_t index = 0; index < characters.Length(); ++index) {
    // Characters that cannot be encoded add nothing to the length.
    if (IsEncodable(characters[index])) *length += 1 + FollowerCount(characters[index]);
  }
  return VM_RESULT_NONE;
}

int vm_UTF8Valid(const char* text, int* count) {
  if (!text) return VM_RESULT_PARAMETER_ERROR;
  int characters = 0;
  bool isValid = true;
  // The increment runs after a failed decode as well, so the count includes the malformed
  // character: a letter followed by 0xFF gives 2.
  for (; isValid && *text != '\0'; ++characters) isValid = Decode(text).has_value();
  if (count) *count = characters;
  return isValid ? VM_RESULT_NONE : VM_RESULT_PARAMETER_ERROR;
}
