#include "natives/hash_natives.h"

#include <gtest/gtest.h>

#include <string>

#include "base/bytes.h"
#include "crypto/hex_text.h"
#include "crypto/whirlpool.h"
#include "natives/game_natives.h"
#include "support/script/loaded_script.h"

namespace {

void Attach(ScriptMachine* machine) {
  RegisterGameNatives(machine);
  RegisterWhirlpoolNative(machine);
}

bool Offers(std::span<const ScriptNativeEntry> table, std::string_view name) {
  for (const ScriptNativeEntry& entry : table) {
    if (entry.name && entry.name == name) return true;
  }
  return false;
}

TEST(HashNatives, PassHashIsUpperCaseHexOfPasswordThenSalt) {
  NativeOutcome hash = CallNative(Attach, "SHA256_PassHash", "", "", OutBuffer(65), 65);
  EXPECT_EQ(hash.value, 64);
  EXPECT_EQ(hash.Text(2), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");

  const std::string abc = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  for (const auto& [password, salt] : {std::pair{"abc", ""}, {"ab", "c"}, {"", "abc"}}) {
    EXPECT_EQ(CallNative(Attach, "SHA256_PassHash", password, salt, OutBuffer(65), 65).Text(2),
              abc);
  }
  EXPECT_EQ(
      CallNative(Attach, "SHA256_PassHash", PackedText("a"), PackedText("bc"), OutBuffer(65), 65)
          .Text(2),
      abc);

  hash = CallNative(Attach, "SHA256_PassHash", "abc", "", OutBuffer(65), 9);
  EXPECT_EQ(hash.value, 8);
  EXPECT_EQ(hash.Text(2), abc.substr(0, 8));
}

TEST(HashNatives, WhirlpoolDigestsWholeTextsAndStaysOutOfTheGameTable) {
  EXPECT_FALSE(Offers(GameNativeTable(), "WP_Hash"));
  EXPECT_TRUE(Offers(GameNativeTable(), "SHA256_PassHash"));

  NativeOutcome hash = CallNative(Attach, "WP_Hash", OutBuffer(130, "keep"), 128, "");
  EXPECT_EQ(hash.value, 0);
  EXPECT_EQ(hash.Text(0), "keep");
  hash = CallNative(Attach, "WP_Hash", OutBuffer(131, std::string(130, 'x')), 129, "");
  EXPECT_EQ(hash.value, 0);
  EXPECT_EQ(hash.Text(0),
            "19FA61D75522A4669B44E39C1D2E1726C530232130D407F89AFEE0964997F7A7"
            "3E83BE698B288FEBCF88E3E03C4F0757EA8964E59B63D93708B138CC42A66EB3");
  EXPECT_EQ(hash.Cells(0)[128], 0);
  EXPECT_EQ(hash.Cells(0)[129], 'x');

  // Texts longer than a piece are digested whole, as one call over all their bits gives.
  for (const size_t length : {4095, 4096, 4097, 8193}) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    WhirlpoolContext context;
    WhirlpoolInit(context);
    WhirlpoolAddBits(context, AsBytes(text).data(), 8 * text.size());
    EXPECT_EQ(CallNative(Attach, "WP_Hash", OutBuffer(129), 129, text).Text(0),
              ToHexUpper(WhirlpoolFinal(context)))
        << length;
  }
}

}  // namespace
