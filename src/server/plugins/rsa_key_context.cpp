/*
 * Keeps a public key, an optional private key and one signature, and moves key pairs to and from a
 * file. Generating and loading both finish a whole pair before SetKeyPair stores it, so a failure
 * leaves the old keys in place. Signing needs the private half; checking uses the public half and
 * drops the private one.
 */
#include "server/plugins/rsa_key_context.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <bit>

#include "base/file.h"
#include "base/file_descriptor.h"

namespace {

using KeyPair = RsaPrivateKey<RsaKeyContext::kKeyBits>;

// The key file, byte for byte.
struct KeyRecord {
  // The size of the modulus in bytes, 128 for 1024 bits; ReadKeyFile refuses any other value.
  uint32_t keyBytes;
  uint32_t exponent;
  RsaKeyContext::Number modulus;
  KeyPair::Prime firstPrime;
  KeyPair::Prime secondPrime;
};
// Two 4-byte fields, a 128-byte modulus and two 64-byte primes make 264, which leaves no room for
// padding.
static_assert(sizeof(KeyRecord) == 264);
static_assert(std::endian::native == std::endian::little, "the key file is the record's memory");

bool WriteKeyFile(const std::string& path, const KeyPair& key) {
  const KeyRecord record{RsaKeyContext::Number::kBytes, key.publicKey.exponent,
                         key.publicKey.modulus, key.p, key.q};
  constexpr mode_t kOwnerOnly = 0600;
  // The mode is narrowed before the write, so the primes go into the file after other users'
  // access is gone.
  const FileDescriptor file(
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kOwnerOnly));
  // `open` leaves the mode of a file that was there before.
  return file.IsOpen() && fchmod(file.Get(), kOwnerOnly) == 0 &&
         write(file.Get(), &record, sizeof record) == sizeof record;
}

std::optional<KeyPair> ReadKeyFile(const std::string& path) {
  const File file = OpenFile(path, "rb");
  KeyRecord record;
  if (!file || std::fread(&record, sizeof record, 1, file.get()) != 1 ||
      record.keyBytes != RsaKeyContext::Number::kBytes) {
    return std::nullopt;
  }
  // The private key is derived again from the primes and the exponent; comparing the modulus then
  // rejects a record whose parts do not belong together.
  const auto key = RsaDeriveKey(record.firstPrime, record.secondPrime, record.exponent);
  return key && key->publicKey.modulus == record.modulus ? key : std::nullopt;
}

}  // namespace

bool RsaKeyContext::GenerateKeys(const std::optional<std::string>& keyFilePath) {
  const auto key = RsaGenerateKey<kKeyBits>();
  if (!key || (keyFilePath && !WriteKeyFile(*keyFilePath, *key))) return false;
  SetKeyPair(*key);
  return true;
}

bool RsaKeyContext::LoadKeyFile(const std::string& path) {
  const auto key = ReadKeyFile(path);
  if (!key) return false;
  SetKeyPair(*key);
  return true;
}

void RsaKeyContext::SetKeyPair(const PrivateKey& key) {
  publicKey_ = key.publicKey;
  privateKey_ = key;
}

void RsaKeyContext::SetPublicKey(const PublicKey& key) {
  publicKey_ = key;
  // A private key kept from before would not match the new public key, and Sign would still use
  // it.
  privateKey_.reset();
}

bool RsaKeyContext::Sign(std::span<const uint8_t> message) {
  if (!privateKey_ || message.size() > Number::kBytes) return false;
  signature_ = RsaPrivateOperation(Number::FromBytes(message), *privateKey_);
  return true;
}

RsaKeyContext::Block RsaKeyContext::PublicOperation() {
  privateKey_.reset();
  return RsaPublicOperation(signature_, publicKey_).ToBytes();
}

// The digest's 20 bytes are widened to 128 with zeros, and the whole block is compared, so a
// signature with anything else in the upper 108 bytes fails.
bool RsaKeyContext::Verify(const Sha1Digest& digest) {
  return PublicOperation() == Number::FromBytes(digest).ToBytes();
}
