/*
 * Checks that Sha256PassHash gives the upper-case hex SHA-256 of the password followed directly by
 * the salt, by cutting messages with known digests in two. The lengths surround the padding limit:
 * 55 bytes, the marker byte and the 8-byte length just fill a 64-byte block, while 63 and 64 bytes
 * need a second one.
 */
#include "crypto/sha256.h"

#include <gtest/gtest.h>

namespace {

TEST(Sha256, PassHashIsTheDigestOfPasswordThenSalt) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      {std::string(55, 'a'), "9F4390F8D30C2DD92EC9F095B65E2B9AE9B0A925A5258E241C9F1E910F734318"},
      {std::string(63, 'a'), "7D3E74A05D7DB15BCE4AD9EC0658EA98E3F06EEECF16B4C6FFF2DA457DDC2F34"},
      {std::string(64, 'a'), "FFE054FE7AE0CB6DC65C3AF9B61D5209F439851DB43D0BA5997337DF154668EB"},
      {std::string(1'000'000, 'a'),
       "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
  };
  for (const auto& [message, digest] : cases) {
    // The password gets the first third, rounded down: "abc" becomes "a" and "bc", and the empty
    // message two empty texts.
    const size_t split = message.size() / 3;
    EXPECT_EQ(Sha256PassHash(message.substr(0, split), message.substr(split)), digest)
        << message.size();
  }
}

}  // namespace
