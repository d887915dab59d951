// The AES block cipher (FIPS 197) with the ECB, CBC and 1-bit CFB modes (NIST SP 800-38A). All
// state is in the caller's instances. A call that returns a negative code has changed nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t kAesBlockBytes = 16;
using AesBlock = std::array<uint8_t, kAesBlockBytes>;

inline constexpr int kAesSuccess = 1;
inline constexpr int kAesBadDirection = -1;
inline constexpr int kAesBadKeyBytes = -2;
inline constexpr int kAesBadKeyInstance = -3;
inline constexpr int kAesBadMode = -4;
inline constexpr int kAesBadState = -5;

enum class AesDirection { Unset = -1, Encrypt = 0, Decrypt = 1 };
enum class AesMode { Unset = 0, Ecb = 1, Cbc = 2, Cfb1 = 3 };

struct AesKey {
  static constexpr size_t kMaxRounds = 14;
  // Four words a round, in the order of use; a word is a column, its first row the highest byte.
  using Schedule = std::array<uint32_t, 4 * (kMaxRounds + 1)>;

  AesDirection direction = AesDirection::Unset;
  size_t rounds = 0;
  // Feedback mode runs the cipher forwards to decrypt, so every key has the forward schedule.
  Schedule forward{};
  Schedule inverse{};
};

struct AesCipher {
  AesMode mode = AesMode::Unset;
  AesBlock initialVector{};
};

// Takes 16, 24 or 32 key bytes.
int AesMakeKey(AesKey* key, AesDirection direction, std::span<const uint8_t> keyBytes);

// A null `initialVector` stands for a random one.
int AesCipherInit(AesCipher* cipher, AesMode mode, const AesBlock* initialVector);

// These process the whole blocks of `input`, starting from the initial vector at every call, and
// return the number of bits processed. `output` may be the same buffer. The key must have been made
// for the direction, except that any key decrypts in feedback mode.
int AesBlockEncrypt(const AesCipher* cipher, const AesKey* key, std::span<const uint8_t> input,
                    std::span<uint8_t> output);
int AesBlockDecrypt(const AesCipher* cipher, const AesKey* key, std::span<const uint8_t> input,
                    std::span<uint8_t> output);

// The state after at most `rounds` rounds of the cipher, or of the equivalent inverse cipher for a
// decryption key.
int AesRunRounds(const AesCipher* cipher, const AesKey* key, const AesBlock& input,
                 AesBlock& output, int rounds);
