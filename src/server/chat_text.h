// The rules for what players may put in their names and chat lines. Any thread may call these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A name may hold letters, digits and "$().=@[]_". A zero byte is not allowed either: cut a
// received name at its terminator first.
bool HasInvalidNameChar(std::string_view name);

inline constexpr int32_t kNoColourEmbed = -1;

// The colour 0xRRGGBB of a text that starts with "{RRGGBB}", or `kNoColourEmbed`.
int32_t ParseColourEmbed(std::string_view text);

// Also removes an embed that only forms once the one inside it is gone.
void StripColourEmbeds(std::string& text);

// Cuts the text at its first zero byte, and takes out what a client would interpret: colour embeds
// go, and every '%' and the '~' of a key name ("~k") become '#'.
void SanitizeChatText(std::string& text);
