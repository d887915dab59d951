/*
 * Checks the chat text helpers: which characters a name may hold, how a colour tag is read, and
 * what cleaning leaves of a line.
 */
#include "server/chat_text.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(ChatText, AllowsLettersDigitsAndNineMarksInNames) {
  std::string allowed;
  // All 256 byte values are tried behind a valid prefix, so the expected string lists the accepted
  // ones in byte order.
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    if (!HasInvalidNameChar("Name"s + c)) allowed += c;
  }
  EXPECT_EQ(allowed, "$().0123456789=@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_abcdefghijklmnopqrstuvwxyz");
  EXPECT_FALSE(HasInvalidNameChar(""));
}

TEST(ChatText, ParsesColourEmbeds) {
  EXPECT_EQ(ParseColourEmbed("{FF00aa}rest"), 0xFF00AA);
  for (const char* text : {"{FF00A}x", "{FF00AG}", "{FF00AA", "(FF00AA}", "{-F00AA}"}) {
    EXPECT_EQ(ParseColourEmbed(text), -1) << text;
  }
}

TEST(ChatText, TakesOutWhatAClientWouldInterpret) {
  // In the second case, removing the inner tag joins a new one, {123456}, which must go too.
  const std::pair<std::string, const char*> cases[] = {
      {"{FF0000}Hi {00FF00}there", "Hi there"},
      {"{12{ABCDEF}3456}x", "x"},
      {"{000000}{12345}", "{12345}"},
      {"100% ~k~", "100# #k~"},
      {"~{000000}k ~K", "#k ~K"},
      {"seen\0unseen"s, "seen"},
  };
  for (auto [text, clean] : cases) {
    SanitizeChatText(text);
    EXPECT_EQ(text, clean);
  }
}

}  // namespace
