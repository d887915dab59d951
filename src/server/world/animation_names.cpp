/*
 * Translates between animation numbers and their "LIBRARY:NAME" texts, both ways, from one
 * constant table. Number to text is a binary search, which needs the entries in rising order; text
 * to number joins and upper-cases the halves, then scans. The table's rules are checked at compile
 * time, so a bad entry stops the build. The texts given out point into constant data and stay
 * valid.
 */
#include "server/world/animation_names.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/text.h"

namespace {

struct KnownAnimation {
  int32_t index;
  std::string_view text;
};

// The entries the table holds so far, by rising index; an index not listed has no entry yet.
// Entries are grouped by library, and VELK is the last library.
constexpr KnownAnimation kKnownAnimations[] = {
    {1, "AIRPORT:THRW_BARL_THRW"}, {2, "ATTRACTORS:STEPSIT_IN"}, {3, "ATTRACTORS:STEPSIT_LOOP"},
    {1189, "PED:IDLE_STANCE"},     {1812, "VELK:FISHINGIDLE"},
};

constexpr bool IsWellFormed() {
  int32_t previous = AnimationNameTable::kFirstIndex - 1;
  for (const KnownAnimation& entry : kKnownAnimations) {
    // The rise must be strict, so a repeated index fails too.
    if (entry.index <= previous || entry.index > AnimationNameTable::kLastIndex) return false;
    if (entry.text.size() >= AnimationNameTable::kEntryBytes) return false;
    const size_t colon = entry.text.find(':');
    // Refuses ":NAME", "LIBRARY:" and a text with no colon.
    if (colon == 0 || colon == std::string_view::npos || colon + 1 == entry.text.size()) {
      return false;
    }
    for (const char c : entry.text) {
      // A lower-case letter here could never match, since the search text is upper-cased.
      if (ToUpperChar(c) != c) return false;
    }
    previous = entry.index;
  }
  return true;
}
static_assert(IsWellFormed());

}  // namespace

std::optional<std::string_view> AnimationNameTable::GetName(int32_t index) {
  const auto* entry = std::lower_bound(
      std::begin(kKnownAnimations), std::end(kKnownAnimations), index,
      [](const KnownAnimation& known, int32_t wanted) { return known.index < wanted; });
  // The search stops at the first index not below the wanted one: 4 lands on 1189, so equality
  // must be tested.
  if (entry == std::end(kKnownAnimations) || entry->index != index) return std::nullopt;
  return entry->text;
}

int32_t AnimationNameTable::FindIndex(std::string_view library, std::string_view name) {
  // The colon is not counted: halves of 36 together pass, make 37 characters and match no entry.
  if (library.size() + name.size() > kEntryBytes) return -1;
  std::string wanted;
  wanted.reserve(library.size() + 1 + name.size());
  wanted.append(library).append(1, ':').append(name);
  UpperCaseInPlace(wanted);
  for (const KnownAnimation& entry : kKnownAnimations) {
    if (entry.text == wanted) return entry.index;
  }
  return -1;
}
