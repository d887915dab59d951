/*
 * Implements the case-blind and wildcard text helpers on plain bytes, folding letters with
 * ToUpperChar as it compares, so no folded copies are made.
 */
#include "base/text.h"

#include <algorithm>

void UpperCaseInPlace(std::string& text) {
  for (char& c : text) c = ToUpperChar(c);
}

const char* FindNoCase(std::string_view text, std::string_view needle) {
  // std::search would find an empty needle at the start of the text.
  if (needle.empty()) return nullptr;
  const auto match = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                                 [](char a, char b) { return ToUpperChar(a) == ToUpperChar(b); });
  // The pointer leads into the caller's bytes and is valid only as long as they are.
  return match != text.end() ? &*match : nullptr;
}

int CompareNoCase(std::string_view a, std::string_view b, size_t count) {
  const auto foldedAt = [](std::string_view text, size_t i) {
    // Bytes from 0x80 up count as negative: 0xE9 is -23 and sorts before the letters.
    return static_cast<signed char>(i < text.size() ? ToUpperChar(text[i]) : '\0');
  };
  for (size_t i = 0; i < count; ++i) {
    const int difference = foldedAt(a, i) - foldedAt(b, i);
    // Stopping at a shared zero is what ends the loop for equal texts when count is left at its
    // default.
    if (difference != 0 || foldedAt(a, i) == 0) return difference;
  }
  return 0;
}

bool WildcardMatch(std::string_view pattern, std::string_view text) {
  constexpr size_t kNone = std::string_view::npos;
  size_t inPattern = 0;
  size_t inText = 0;
  // Only the last '*' ever needs to absorb more, so one point to retry from is enough.
  size_t afterStar = kNone;
  size_t absorbedUpTo = 0;
  while (inText < text.size()) {
    const bool hasPattern = inPattern < pattern.size();
    if (hasPattern && pattern[inPattern] == '*') {
      afterStar = ++inPattern;
      absorbedUpTo = inText;
    } else if (hasPattern && (pattern[inPattern] == '?' || pattern[inPattern] == text[inText])) {
      ++inPattern;
      ++inText;
    } else if (afterStar != kNone) {
      // Let the last star take one more byte and retry. For "a*bc" and "abbc", the 'c' fails on
      // the second 'b'; the star then takes the first 'b' and the rest fits.
      inPattern = afterStar;
      inText = ++absorbedUpTo;
    } else {
      return false;
    }
  }
  // With the text used up, only stars may remain: "a**" fits "a".
  return pattern.find_first_not_of('*', inPattern) == kNone;
}

std::string& ReverseString(std::string& text) {
  std::ranges::reverse(text);
  return text;
}
