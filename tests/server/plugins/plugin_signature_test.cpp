/*
 * Checks the signing of plug-ins: a key context loads or makes an RSA key and signs a SHA-1
 * digest, and the hex text of the signature lies in a .sig file beside the plug-in.
 * VerifyPluginSignature needs only the two files and the public key. The last test covers the
 * names that are exempt from signing.
 */
#include "server/plugins/plugin_signature.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "crypto/hex_text.h"
#include "server/console/settings.h"
#include "support/base/temp_folder.h"

namespace {

using std::filesystem::perms;

// A key file of the primes 2^512 - 569 and 2^511 + 111, the greater one first, and the exponent
// 65537.
std::string FixedKeyFile() {
  // Numbers are stored with the lowest byte first: 2^512 - 569 ends in 0xFDC7, so it starts with
  // C7 FD.
  const std::string p = "\xC7\xFD" + std::string(62, '\xFF');
  const std::string q = "\x6F" + std::string(62, '\0') + "\x80";
  const auto modulus =
      BigUIntMultiply<1024>(BigUInt512::FromBytes(AsBytes(p)), BigUInt512::FromBytes(AsBytes(q)));
  // The header contains zero bytes, so its length of 8 is given. It holds the key length, 128, and
  // the exponent; with the modulus and both primes the file has 8 + 128 + 64 + 64 = 264 bytes.
  return std::string("\x80\0\0\0\1\0\1\0", 8).append(AsText(modulus.ToBytes())) + p + q;
}

class PluginSignatureTest : public testing::Test {
 protected:
  std::string PathOf(std::string_view name) const { return folder_.Path() / name; }

  bool Load(RsaKeyContext& context, const std::string& keyFile) const {
    folder_.Write("key", keyFile);
    return context.LoadKeyFile(PathOf("key"));
  }

  static std::string SignatureText(RsaKeyContext& signer, std::string_view plugin) {
    EXPECT_TRUE(signer.SignDigest(Sha1Of(AsBytes(plugin))));
    return ToHexUpper(signer.GetSignature());
  }

  TempFolder folder_;
};

TEST_F(PluginSignatureTest, AGeneratedKeyIsKeptPrivatelyAndSignsAfterALoad) {
  // A longer file open to everybody lies there first, so the new key must both cut it to 264 bytes
  // and narrow its permissions.
  folder_.Write("key", std::string(300, 'x'));
  std::filesystem::permissions(PathOf("key"), perms::all);
  RsaKeyContext maker;
  ASSERT_TRUE(maker.GenerateKeys(PathOf("key")));
  EXPECT_EQ(std::filesystem::status(PathOf("key")).permissions(),
            perms::owner_read | perms::owner_write);
  EXPECT_EQ(folder_.Read("key").size(), 264u);

  RsaKeyContext signer;
  ASSERT_TRUE(signer.LoadKeyFile(PathOf("key")));
  folder_.Write("name.so", "code");
  folder_.Write("name.sig", SignatureText(signer, "code"));
  EXPECT_TRUE(VerifyPluginSignature(PathOf("name.so"), maker.GetPublicKey()));
  // Signing has no random part: the same key and text give the same signature.
  EXPECT_EQ(SignatureText(maker, "code"), folder_.Read("name.sig"));
}

TEST_F(PluginSignatureTest, OnlyTheSignedFileWithItsWholeSignaturePasses) {
  RsaKeyContext signer;
  ASSERT_TRUE(Load(signer, FixedKeyFile()));
  const std::string signature = SignatureText(signer, "code");
  const auto verify = [&] {
    return VerifyPluginSignature(PathOf("a.b.so"), signer.GetPublicKey());
  };

  // This signature fits empty content, so it would pass if a file that cannot be read counted as
  // empty.
  folder_.Write("a.b.sig", SignatureText(signer, ""));
  EXPECT_FALSE(verify()) << "a missing plug-in is not an empty one";

  // The signature is 256 hex digits at the start of the file. What follows them is ignored, but a
  // shorter text or a line break among them fails.
  const struct {
    const char* plugin;
    std::string signatureFile;
    bool passes;
  } cases[] = {
      {"code", signature + "\r\nsecond line", true},
      {"code", signature + "FF", true},
      {"coda", signature, false},
      {"code", signature.substr(0, 253), false},
      {"code", signature.substr(0, 128) + "\n" + signature.substr(128), false},
      {"code", "", false},
  };
  for (const auto& [plugin, signatureFile, passes] : cases) {
    folder_.Write("a.b.so", plugin);
    folder_.Write("a.b.sig", signatureFile);
    EXPECT_EQ(verify(), passes) << plugin << ' ' << signatureFile;
  }

  std::filesystem::remove(PathOf("a.b.sig"));
  // Only the last extension is replaced, so a.b.so needs a.b.sig and a.sig does not serve.
  folder_.Write("a.sig", signature);
  EXPECT_FALSE(verify());
}

TEST_F(PluginSignatureTest, TheDigestMustBeAllThatWasSigned) {
  RsaKeyContext context;
  ASSERT_TRUE(Load(context, FixedKeyFile()));
  // One byte more than the 128 of a block.
  EXPECT_FALSE(context.Sign(std::vector<uint8_t>(129)));

  const Sha1Digest digest = Sha1Of(AsBytes("code"));
  RsaKeyContext::Block message{};
  std::copy(digest.begin(), digest.end(), message.begin());
  // The digest stands in front as it should, but the last byte of the block differs from what
  // SignDigest signs. The signature itself is valid, so only a check of the whole block refuses
  // it.
  message.back() = 1;
  ASSERT_TRUE(context.Sign(message));
  EXPECT_EQ(context.PublicOperation(), message);
  EXPECT_FALSE(context.Verify(digest));
  EXPECT_FALSE(context.SignDigest(digest)) << "checking has dropped the private key";
}

TEST_F(PluginSignatureTest, ADamagedKeyFileDoesNotLoad) {
  const std::string good = FixedKeyFile();
  const auto changed = [&good](size_t offset, char byte) {
    return std::string(good).replace(offset, 1, 1, byte);
  };
  RsaKeyContext context;
  EXPECT_FALSE(context.LoadKeyFile(PathOf("missing")));
  // One byte short of 264.
  EXPECT_FALSE(Load(context, good.substr(0, 263)));
  EXPECT_FALSE(Load(context, changed(0, 64))) << "key length";
  EXPECT_FALSE(Load(context, changed(4, 2))) << "even exponent";
  EXPECT_FALSE(Load(context, changed(8, 0))) << "modulus";
  EXPECT_FALSE(Load(context, good.substr(0, 8) + std::string(256, '\0')));
  // No failed load leaves a private key behind.
  EXPECT_FALSE(context.HasPrivateKey());
}

TEST(PluginSignature, ExemptionGoesByTheExactBaseName) {
  ConsoleVariableStore console;
  Settings settings;
  settings.noSign = "a  maps other";
  // The base name starts after the last slash or backslash and ends at its first dot, so "a.b.so"
  // is "a".
  for (const char* path : {"plugins/a.b.so", "x.y\\maps.so", "other"}) {
    EXPECT_TRUE(IsPluginSignExempt(path)) << path;
  }
  // Case counts, a part of a name is not enough, and neither the empty name nor one that spans two
  // entries matches.
  for (const char* path : {"plugins/Maps.so", "map.so", "maps/b.so", ".so", "maps other.so"}) {
    EXPECT_FALSE(IsPluginSignExempt(path)) << path;
  }
}

}  // namespace
