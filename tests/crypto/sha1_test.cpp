/*
 * Compares SHA-1 digests with known values, both from the one-call Sha1Of and from a Sha1Hasher
 * that is fed in pieces or from a file. A hasher takes bytes, then Finish, and only then is its
 * digest read; Restart begins a new message.
 */
#include "crypto/sha1.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "crypto/hex_text.h"
#include "support/base/temp_folder.h"

namespace {

constexpr char kAbcDigest[] = "A9993E364706816ABA3E25717850C26C9CD0D89D";

std::string Finished(Sha1Hasher& hasher) {
  hasher.Finish();
  return ToHexUpper(hasher.DigestBytes());
}

TEST(Sha1, GivesThePublishedDigests) {
  EXPECT_EQ(ToHexUpper(Sha1Of({})), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
  EXPECT_EQ(ToHexUpper(Sha1Of(AsBytes("abc"))), kAbcDigest);
  EXPECT_EQ(ToHexUpper(Sha1Of(AsBytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");

  Sha1Hasher hasher;
  const std::string million(1'000'000, 'a');
  // The pieces grow by one byte each time, from an empty one up to 1413 bytes, and substr cuts the
  // last to the 1009 that remain. So block boundaries fall at many different places within a
  // piece.
  for (size_t at = 0, piece = 0; at < million.size(); at += piece++) {
    hasher.AddBytes(AsBytes(std::string_view(million).substr(at, piece)));
  }
  EXPECT_EQ(Finished(hasher), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

TEST(Sha1, RestartDropsTheMessageAndKeepsTheDigest) {
  Sha1Hasher hasher;
  hasher.AddBytes(AsBytes("dropped"));
  hasher.Restart();
  hasher.AddBytes(AsBytes("abc"));
  hasher.Finish();
  hasher.Restart();
  Sha1Digest copy{};
  hasher.CopyDigest(copy);
  EXPECT_EQ(ToHexUpper(copy), kAbcDigest);
}

TEST(Sha1, FormatsByAppending) {
  Sha1Hasher hasher;
  hasher.Finish();
  std::string text = ">";
  hasher.FormatDigest(text, Sha1Hasher::Format::Hexadecimal);
  EXPECT_EQ(text, ">DA 39 A3 EE 5E 6B 4B 0D 32 55 BF EF 95 60 18 90 AF D8 07 09");
  text.clear();
  hasher.FormatDigest(text, Sha1Hasher::Format::Decimal);
  EXPECT_EQ(text, "218 57 163 238 94 107 75 13 50 85 191 239 149 96 24 144 175 216 7 9");
  // A value that names no format replaces the text, here the decimal digest, instead of adding to
  // it.
  hasher.FormatDigest(text, Sha1Hasher::Format{2});
  EXPECT_EQ(text, "Error: Unknown report type!");
}

TEST(Sha1, AddsAWholeFileOrNothing) {
  const TempFolder folder;
  for (const size_t size : {0, 7999, 16'000, 16'001}) {
    std::string contents;
    // The period 251 is prime, so a block read twice or left out would shift the pattern and
    // change the digest.
    for (size_t i = 0; i < size; ++i) contents += static_cast<char>(i % 251);
    folder.Write("file", contents);

    Sha1Hasher hasher;
    hasher.AddBytes(AsBytes("abc"));
    // Both failures come after "abc" was added and must leave that state alone, as the digest
    // below covers "abc" and the file only.
    EXPECT_FALSE(hasher.HashFileContents(folder.Path() / "missing"));
    EXPECT_FALSE(hasher.HashFileContents(folder.Path()));
    EXPECT_TRUE(hasher.HashFileContents(folder.Path() / "file"));
    EXPECT_EQ(Finished(hasher), ToHexUpper(Sha1Of(AsBytes("abc" + contents)))) << size;
  }
}

}  // namespace
