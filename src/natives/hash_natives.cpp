/*
 * Gives scripts two digests as text, a salted SHA-256 and a Whirlpool in upper-case hex, each in a
 * list of its own. The Whirlpool list ends in a null entry because it goes straight to
 * `vm_Register`; the other needs none, since the game table copies it and adds its own end.
 */
#include "natives/hash_natives.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "crypto/hex_text.h"
#include "crypto/sha256.h"
#include "crypto/whirlpool.h"
#include "natives/binding.h"

namespace {

// The number of characters stored.
cell Sha256PassHashNative(std::string_view password, std::string_view salt, StringRef hash,
                          cell size) {
  return hash.Store(Sha256PassHash(password, salt), size);
}

constexpr size_t kPieceLength = 4096;
// 128 digits and the terminating cell.
constexpr cell kWhirlpoolTextCells = 129;

// Returns 0 whether or not it wrote: a script knows by the size that it gave.
cell WpHash(StringRef destination, cell size, std::string_view text) {
  // Tested before any hashing: a size of 128 leaves the destination untouched, 129 is enough.
  if (size < kWhirlpoolTextCells) return 0;
  WhirlpoolContext context;
  WhirlpoolInit(context);
  // A text of 5000 characters goes in as pieces of 4096 and 904; an empty one skips the loop and
  // gives the digest of no data.
  for (size_t start = 0; start < text.size(); start += kPieceLength) {
    const std::string_view piece = text.substr(start, kPieceLength);
    WhirlpoolAddBits(context, AsBytes(piece).data(), uint64_t{8} * piece.size());
  }
  destination.Set(ToHexUpper(WhirlpoolFinal(context)), kWhirlpoolTextCells);
  return 0;
}

constexpr ScriptNativeEntry kHashNatives[] = {
    Native<Sha256PassHashNative>("SHA256_PassHash"),
};

constexpr ScriptNativeEntry kWhirlpoolNatives[] = {
    Native<WpHash>("WP_Hash"),
    {nullptr, nullptr},
};

}  // namespace

std::span<const ScriptNativeEntry> HashNatives() { return kHashNatives; }

std::span<const ScriptNativeEntry> WhirlpoolNativeTable() { return kWhirlpoolNatives; }

int RegisterWhirlpoolNative(ScriptMachine* machine) {
  constexpr int kUpToNullName = -1;
  return vm_Register(machine, kWhirlpoolNatives, kUpToNullName);
}

int CleanupWhirlpoolNative(ScriptMachine*) { return 0; }
