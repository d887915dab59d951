// The secured handshake: before the challenge, the connecting side sends a random number under the
// server's public key, and both derive the link key from it and from a cookie that binds the
// exchange to the connecting address. On the network thread.
#include <algorithm>

#include "base/byte_order.h"
#include "base/random.h"
#include "crypto/sha1.h"
#include "net/peer/peer_core.h"
#include "net/wire/message_ids.h"

namespace {

// A cookie is accepted under the current or the previous secret, so it outlives this span. With a
// secret made at 0 ms and a cookie at 4900, a renewal at 5000 keeps that secret as the previous
// one, and the next, at 10000 or later, drops it.
constexpr NetTime kCookieSecretLifetimeMs = 5000;
constexpr size_t kRandomNumberBytes = 20;
constexpr size_t kModulusBytes = kSecureKeyBits / 8;
constexpr SendOptions kSecureOptions{PacketPriority::System, PacketReliability::Unreliable, 0};

using Cookie = std::array<uint8_t, kSha1DigestBytes>;

}  // namespace

// Runs only when a reply is due and the secret has expired, not on a timer. The current secret
// moves to `previous` before it is overwritten, or cookies already sent would stop matching.
void PeerCore::RenewCookieSecret() {
  security.cookie.previous = security.cookie.current;
  if (!FillWithSystemRandom(security.cookie.current)) {
    for (uint8_t& byte : security.cookie.current) byte = static_cast<uint8_t>(NextRandom());
  }
  security.cookie.expiryMs = GetClockMs() + kCookieSecretLifetimeMs;
}

// Hashes 26 bytes: four of address, two of port, low byte first, and the secret. The result can be
// computed again when the confirm arrives, so no cookie is stored for a connection.
Cookie PeerCore::CookieFor(PlayerID address, const std::array<uint8_t, 20>& secret) const {
  Sha1Hasher hasher;
  std::array<uint8_t, 6> id{};
  std::memcpy(id.data(), &address.binaryAddress, 4);
  StoreLittleEndian(address.port, &id[4]);
  hasher.AddBytes(id);
  hasher.AddBytes(secret);
  hasher.Finish();
  return hasher.DigestBytes();
}

void PeerCore::SendSecureReply(ConnectionRecord& record) {
  if (!security.privateKey) return;
  if (IsDue(security.cookie.expiryMs, GetClockMs())) RenewCookieSecret();
  const Cookie cookie = CookieFor(record.Address(), security.cookie.current);
  const RsaPublicKey<kSecureKeyBits>& key = security.privateKey->publicKey;
  net::BitStream reply;
  reply.Write(uint8_t{ID_SECURE_REPLY});
  reply.WriteBytes(cookie);
  reply.Write(key.exponent);
  reply.WriteBytes(key.modulus.ToBytes());
  record.secureReplySent = true;
  SendNowTo(record, reply.Bytes(), static_cast<uint32_t>(reply.numberOfBitsUsed), kSecureOptions,
            GetClockUs());
}

// Reads what `SendSecureReply` wrote: the id at byte 0, the cookie at 1 to 20, the exponent at 21
// to 24 and the modulus from 25. The offsets are not checked here, so the message must already
// have its full length.
void PeerCore::HandleSecureReply(ConnectionRecord& record, std::span<const uint8_t> message) {
  const std::span<const uint8_t> cookie = message.subspan(1, kSha1DigestBytes);
  RsaPublicKey<kSecureKeyBits> key;
  key.exponent = LoadLittleEndian<uint32_t>(&message[1 + kSha1DigestBytes]);
  key.modulus = BigUInt<kSecureKeyBits>::FromBytes(message.subspan(1 + kSha1DigestBytes + 4));
  // An even modulus is no key, and would divide by zero when it is 0.
  if (!key.modulus.IsOdd()) return;
  if (security.isOn && security.expectedServerKey && *security.expectedServerKey != key) {
    PushNotice(ID_KEY_MISMATCH, record.Address(), record.index);
    record.connectState = ConnectState::CloseSilently;
    return;
  }
  std::array<uint8_t, kRandomNumberBytes> number{};
  if (!FillWithSystemRandom(number)) return;
  const auto encrypted =
      RsaPublicOperation(BigUInt<kSecureKeyBits>::FromBytes(number), key).ToBytes();
  // The other side repeats this XOR in `HandleSecureConfirm`: bytes 0x5A and 0x0F give 0x55 on
  // both. `kLinkKeyBytes` may not exceed 20, the length of both inputs.
  for (size_t i = 0; i < kLinkKeyBytes; ++i) record.linkKey[i] = number[i] ^ cookie[i];
  record.linkKeySet = true;

  net::BitStream confirm;
  confirm.Write(uint8_t{ID_SECURE_CONFIRM});
  confirm.WriteBytes(cookie);
  confirm.WriteBytes(encrypted);
  SendNowTo(record, confirm.Bytes(), static_cast<uint32_t>(confirm.numberOfBitsUsed),
            kSecureOptions, GetClockUs());
}

void PeerCore::HandleSecureConfirm(ConnectionRecord& record, std::span<const uint8_t> message) {
  const std::span<const uint8_t> cookie = message.subspan(1, kSha1DigestBytes);
  const auto matches = [&](const std::array<uint8_t, 20>& secret) {
    const Cookie expected = CookieFor(record.Address(), secret);
    return std::equal(expected.begin(), expected.end(), cookie.begin());
  };
  // The hash comparison comes first, so a stale cookie, or one made for another address, ends here
  // without the costly private-key operation and leaves the record unchanged.
  if (!matches(security.cookie.current) && !matches(security.cookie.previous)) return;
  const auto encrypted =
      BigUInt<kSecureKeyBits>::FromBytes(message.subspan(1 + kSha1DigestBytes, kModulusBytes));
  const auto number = RsaPrivateOperation(encrypted, *security.privateKey).ToBytes();
  // The decrypted number is as wide as the modulus. The keys agree only if the 20 random bytes
  // stand at its start, in the order in which they were encrypted.
  for (size_t i = 0; i < kLinkKeyBytes; ++i) record.linkKey[i] = number[i] ^ cookie[i];
  record.linkKeySet = true;
  record.secureReplySent = false;
  SendChallenge(record);
  record.connectState = ConnectState::KeyPending;
}
