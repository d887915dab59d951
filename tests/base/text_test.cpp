/*
 * Compares the text helpers with fixed answers: case folding, search and wildcards first, then
 * numbers, URL escapes and Base64. Most inputs sit at an edge, such as the end of a view or the
 * limits of an integer.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

#include "base/text_encoding.h"

namespace {

TEST(Text, FoldsTheCaseOfAsciiLettersOnly) {
  // The backtick and the brace are the ASCII neighbours of a and z, and 0xE9 lies outside ASCII.
  std::string text = "`az{\xE9";
  UpperCaseInPlace(text);
  EXPECT_EQ(text, "`AZ{\xE9");

  const std::string_view header = "CContent-Length: 5";
  // The first C starts a match that fails at the second, so the search has to resume at index 1.
  EXPECT_EQ(FindNoCase(header, "content-length"), &header[1]);
  EXPECT_EQ(FindNoCase(header, ""), nullptr);
  // The view ends after "CCo", but the n that would complete the match follows it in memory.
  EXPECT_EQ(FindNoCase(header.substr(0, 3), "ccon"), nullptr);

  EXPECT_EQ(CompareNoCase("abc", "ABD", 2), 0);
  // The result is the difference of the upper-cased characters, 'C' - 'D'. Below, the shorter text
  // counts as ending in zero, and 0x80 as negative.
  EXPECT_EQ(CompareNoCase("abc", "ABD", 3), -1);
  EXPECT_EQ(CompareNoCase("ab", "AB", 100), 0);
  EXPECT_EQ(CompareNoCase("abc", "ab"), 'C');
  EXPECT_EQ(CompareNoCase("\x80", "a"), -128 - 'A');
}

TEST(Text, MatchesWildcards) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"*.amx", "grand.amx", true},
      {"*.amx", "a.amx.bak", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"A*", "abc", false},
      {"a**", "a", true},
      {"*aab*c", "aaabxcc", true},
      {"*x", "*ax", true},
      {"", "", true},
      {"", "a", false},
      {"*?", "", false},
  };
  // "*aab*c" needs a retry: in "aaabxcc" the match of aab fails at index 0 and succeeds at index
  // 1.
  for (const auto& [pattern, text, matches] : cases) {
    EXPECT_EQ(WildcardMatch(pattern, text), matches) << pattern << " against " << text;
  }
}

TEST(TextEncoding, WritesNumbersInBases2To35) {
  EXPECT_EQ(IntToText(-255, 16), "-FF");
  // Base 0 stands for ten.
  EXPECT_EQ(IntToText(0, 0), "0");
  EXPECT_EQ(IntToText(34, 35), "Y");
  // The magnitude, 2 to the 31st, does not fit an int32_t, so plain negation would overflow.
  EXPECT_EQ(IntToText(std::numeric_limits<int32_t>::min(), 2), "-1" + std::string(31, '0'));
  EXPECT_EQ(UIntToText(4294967295, 0), "4294967295");
  for (const int base : {-1, 1, 36}) EXPECT_EQ(IntToText(5, base) + UIntToText(5, base), "");
}

TEST(TextEncoding, ReadsTheLeadingNumberAndClampsIntegersToInt32) {
  struct Case {
    std::string_view text;
    int32_t integer;
    float real;
  };
  // The two readers differ on purpose: the integer stops at the e of "+5e1" and the x of "0x10",
  // while the float reads on to 50 and 16.
  const Case cases[] = {
      {"42", 42, 42.0f},
      {" \t-17.5abc", -17, -17.5f},
      {"+5e1", 5, 50.0f},
      {"0x10", 0, 16.0f},
      {"abc", 0, 0.0f},
      {"", 0, 0.0f},
      {"99999999999", std::numeric_limits<int32_t>::max(), 99999999999.0f},
      {"-99999999999", std::numeric_limits<int32_t>::min(), -99999999999.0f},
      // Only the view is read, not the digits behind it.
      {std::string_view("12345").substr(0, 3), 123, 123.0f},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(ReadLeadingInt(test.text), test.integer) << test.text;
    EXPECT_EQ(ReadLeadingFloat(test.text), test.real) << test.text;
  }
  EXPECT_EQ(ReadLeadingFloat("1e400"), std::numeric_limits<float>::infinity());
}

TEST(TextEncoding, DecodesUrlEscapesAndKeepsBrokenOnes) {
  // Decoding runs once, so "%2541" gives "%41" and not "A". In "%%41" the first percent sign stays
  // and the second starts an escape.
  const std::pair<std::string, const char*> cases[] = {
      {"a+b%2Bc%2f", "a b+c/"}, {"%2541", "%41"}, {"%G1%%41", "%G1%A"}, {"1%4", "1%4"}, {"%", "%"},
  };
  // Taken by value, because UrlDecode works in place.
  for (auto [text, decoded] : cases) {
    UrlDecode(text);
    EXPECT_EQ(text, decoded);
  }
}

TEST(TextEncoding, EncodesBase64) {
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("a"), "YQ==");
  EXPECT_EQ(Base64Encode("ab"), "YWI=");
  // The last three bytes split into the six-bit values 62, 63, 62, 63, which covers both signs of
  // the alphabet.
  EXPECT_EQ(Base64Encode("abc\xFB\xFF\xBF"), "YWJj+/+/");
}

}  // namespace
