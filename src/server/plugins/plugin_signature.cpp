/*
 * Hashes a plug-in's file with SHA-1 and checks the digest against the signature file beside it
 * under the maker's key. The exemption test is separate: VerifyPluginSignature does not consult
 * it, so a caller has to ask for both.
 */
#include "server/plugins/plugin_signature.h"

#include "base/file.h"
#include "base/text_encoding.h"
#include "server/console/settings.h"

namespace {

// Cuts at the first '.', so "plugins/name.v2.so" gives "name".
std::string_view BaseName(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  if (separator != std::string_view::npos) path.remove_prefix(separator + 1);
  return path.substr(0, path.find('.'));
}

// Cuts at the last '.', so "plugins/name.v2.so" gives "plugins/name.v2.sig".
std::string SignaturePath(const std::string& pluginPath) {
  const size_t dot = pluginPath.rfind('.');
  return pluginPath.substr(0, dot == 0 ? std::string::npos : dot) + ".sig";
}

// The bytes after the last whole pair of digits are zero.
std::optional<RsaKeyContext::Block> ReadSignature(const std::string& path) {
  const File file = OpenFile(path, "r");
  if (!file) return std::nullopt;

  RsaKeyContext::Block signature{};
  for (uint8_t& byte : signature) {
    char pair[2];
    // A short or malformed file ends the loop but still yields a block; just a file that does not
    // open gives nullopt.
    if (std::fread(pair, sizeof pair, 1, file.get()) != 1) break;
    if (!IsHexDigit(pair[0]) || !IsHexDigit(pair[1])) break;
    byte = static_cast<uint8_t>(HexDigitValue(pair[0]) << 4 | HexDigitValue(pair[1]));
  }
  return signature;
}

}  // namespace

bool IsPluginSignExempt(std::string_view pluginPath) {
  const std::string name(BaseName(pluginPath));
  // A name with a blank could otherwise match two neighbouring words of the setting.
  if (name.empty() || name.find(' ') != std::string::npos) return false;
  // Blanks around both sides make whole words match: "foo" is not found in "foobar".
  return (' ' + Config().noSign + ' ').find(' ' + name + ' ') != std::string::npos;
}

bool VerifyPluginSignature(const std::string& pluginPath,
                           const RsaKeyContext::PublicKey& makerKey) {
  const auto signature = ReadSignature(SignaturePath(pluginPath));
  Sha1Hasher hasher;
  if (!signature || !hasher.HashFileContents(pluginPath)) return false;
  hasher.Finish();

  RsaKeyContext context;
  context.SetPublicKey(makerKey);
  context.SetSignature(*signature);
  return context.Verify(hasher.DigestBytes());
}
