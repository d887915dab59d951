// A 1024-bit RSA key and one signature: what a plug-in's maker signs with, and what checks his
// signature. Numbers travel least significant byte first. One thread at a time may use a context.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "crypto/rsa.h"
#include "crypto/sha1.h"

class RsaKeyContext {
 public:
  static constexpr size_t kKeyBits = 1024;
  using Number = BigUInt<kKeyBits>;
  using Block = Number::Bytes;
  using PublicKey = RsaPublicKey<kKeyBits>;

  // Makes a new key pair, and writes it to a file that only its owner may read if a path is given.
  // False, with the context unchanged, when either fails.
  [[nodiscard]] bool GenerateKeys(const std::optional<std::string>& keyFilePath = std::nullopt);
  // False, with the context unchanged, unless the file holds a whole and consistent key pair.
  [[nodiscard]] bool LoadKeyFile(const std::string& path);

  // Forgets the private key.
  void SetPublicKey(const PublicKey& key);
  const PublicKey& GetPublicKey() const { return publicKey_; }
  bool HasPrivateKey() const { return privateKey_.has_value(); }

  void SetSignature(const Block& signature) { signature_ = Number::FromBytes(signature); }
  Block GetSignature() const { return signature_.ToBytes(); }

  // Sets the signature. False without a private key, or for a message longer than a block.
  [[nodiscard]] bool Sign(std::span<const uint8_t> message);
  [[nodiscard]] bool SignDigest(const Sha1Digest& digest) { return Sign(digest); }

  // The message inside the signature, filled up with zeros. Both of these forget the private key:
  // a context that checks signatures has no use for it.
  Block PublicOperation();
  [[nodiscard]] bool Verify(const Sha1Digest& digest);

 private:
  using PrivateKey = RsaPrivateKey<kKeyBits>;

  void SetKeyPair(const PrivateKey& key);

  PublicKey publicKey_;
  std::optional<PrivateKey> privateKey_;
  Number signature_;
};
