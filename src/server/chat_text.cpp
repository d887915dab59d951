#include "server/chat_text.h"

#include "base/text.h"
#include "base/text_encoding.h"

namespace {

constexpr size_t kEmbedLength = std::string_view("{RRGGBB}").size();

}  // namespace

bool HasInvalidNameChar(std::string_view name) {
  constexpr std::string_view kAllowed =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz$().=@[]_";
  return name.find_first_not_of(kAllowed) != std::string_view::npos;
}

int32_t ParseColourEmbed(std::string_view text) {
  if (text.size() < kEmbedLength || text[0] != '{' || text[kEmbedLength - 1] != '}') {
    return kNoColourEmbed;
  }
  int32_t colour = 0;
  for (const char digit : text.substr(1, kEmbedLength - 2)) {
    if (!IsHexDigit(digit)) return kNoColourEmbed;
    colour = colour << 4 | HexDigitValue(digit);
  }
  return colour;
}

void StripColourEmbeds(std::string& text) {
  // Looking back from each kept byte finds nested embeds in a single pass.
  size_t kept = 0;
  for (const char c : text) {
    text[kept++] = c;
    if (kept >= kEmbedLength &&
        ParseColourEmbed({&text[kept - kEmbedLength], kEmbedLength}) != kNoColourEmbed) {
      kept -= kEmbedLength;
    }
  }
  text.resize(kept);
}

void SanitizeChatText(std::string& text) {
  text.resize(UpToTerminator(text).size());
  StripColourEmbeds(text);
  for (size_t i = 0; i < text.size(); ++i) {
    // Scripts see "~K" as it was typed: only the lower-case form is replaced.
    if (text[i] == '%' || (text[i] == '~' && text[i + 1] == 'k')) text[i] = '#';
  }
}
