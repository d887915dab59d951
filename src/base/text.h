// Helpers for texts of bytes. Case rules apply to the ASCII letters only, whatever the locale. Any
// thread may call them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What comes before the first zero byte: the text that a script or a C function would see.
constexpr std::string_view UpToTerminator(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

constexpr char ToUpperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void UpperCaseInPlace(std::string& text);

// The first match inside `text`, or null. An empty needle never matches.
const char* FindNoCase(std::string_view text, std::string_view needle);

// The difference of the first upper-cased signed bytes that differ among the first `count`, or 0.
// The end of a text counts as a zero byte, and a zero byte ends the comparison.
int CompareNoCase(std::string_view a, std::string_view b, size_t count = std::string_view::npos);

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

// Whether the whole text fits the pattern, in which '?' is any byte and '*' any run. Case matters.
bool WildcardMatch(std::string_view pattern, std::string_view text);

std::string& ReverseString(std::string& text);
