/*
 * Runs AES on 16-byte blocks with tables built at compile time. One round routine serves both
 * directions, which differ in the tables and key schedule passed to it. The key and the cipher are
 * set up first, in either order; the block calls then check both and carry a local chaining block
 * through the data. Processing data writes nothing back to the key or the cipher.
 */
#include "crypto/aes.h"

#include <algorithm>
#include <bit>

#include "base/byte_order.h"
#include "base/random.h"
#include "crypto/galois_field.h"

namespace {

constexpr size_t kColumns = 4;
constexpr size_t kRows = 4;
constexpr size_t kBlockBits = 8 * kAesBlockBytes;

using ByteTable = std::array<uint8_t, 256>;

constexpr uint8_t Multiply(uint8_t a, uint8_t b) { return GaloisMultiply(a, b, 0x11B); }

constexpr ByteTable MakeSubstitution() {
  // 3 generates the field, so the inverse of its k-th power is its (255 - k)-th.
  ByteTable powers{1};
  for (size_t k = 1; k < powers.size(); ++k) powers[k] = Multiply(powers[k - 1], 3);

  constexpr uint8_t kAffineConstant = 0x63;
  // Zero is no power of 3, so its entry is set here and the loop fills the other 255. For k = 0, x
  // is 1 and table[1] becomes 0x1F ^ 0x63 = 0x7C.
  ByteTable table{kAffineConstant};
  for (size_t k = 0; k < 255; ++k) {
    const uint8_t x = powers[255 - k];
    table[powers[k]] =
        x ^ std::rotl(x, 1) ^ std::rotl(x, 2) ^ std::rotl(x, 3) ^ std::rotl(x, 4) ^ kAffineConstant;
  }
  return table;
}

constexpr ByteTable Invert(const ByteTable& table) {
  ByteTable inverse{};
  for (size_t x = 0; x < table.size(); ++x) inverse[table[x]] = static_cast<uint8_t>(x);
  return inverse;
}

constexpr uint8_t ByteOfRow(uint32_t column, size_t row) {
  return static_cast<uint8_t>(column >> 8 * (kRows - 1 - row));
}

// The cipher and its equivalent inverse have the same rounds and differ only in these values.
class RoundFunction {
 public:
  constexpr RoundFunction(const ByteTable& substitution, std::array<uint8_t, kRows> mixFactors,
                          size_t rowShift)
      : substitution_(substitution), rowShift_(rowShift) {
    for (size_t x = 0; x < mixed_.size(); ++x) {
      for (const uint8_t factor : mixFactors) {
        // The first factor ends in the highest byte: with factors 2, 1, 1, 3 the entry for 1 is
        // 0x02010103.
        mixed_[x] = mixed_[x] << 8 | Multiply(static_cast<uint8_t>(x), factor);
      }
    }
  }

  uint32_t Substitute(uint32_t column) const {
    uint32_t result = 0;
    for (size_t row = 0; row < kRows; ++row) {
      result = result << 8 | substitution_[ByteOfRow(column, row)];
    }
    return result;
  }

  uint32_t Mix(uint32_t column) const {
    uint32_t result = 0;
    for (size_t row = 0; row < kRows; ++row) {
      // A byte one row lower gives the same products one row lower, so 0x02010103 turns into
      // 0x03020101 for row 1.
      result ^= std::rotr(mixed_[ByteOfRow(column, row)], static_cast<int>(8 * row));
    }
    return result;
  }

  // Runs the first `rounds` of `totalRounds` rounds.
  AesBlock Run(const AesKey::Schedule& schedule, AesBlock block, size_t rounds,
               size_t totalRounds) const {
    State state;
    for (size_t c = 0; c < kColumns; ++c) {
      state[c] = LoadBigEndian<uint32_t>(&block[kRows * c]) ^ schedule[c];
    }
    for (size_t round = 1; round <= rounds; ++round) {
      // Each new column draws on four old ones, so the round must read a copy.
      const State before = state;
      for (size_t c = 0; c < kColumns; ++c) {
        const uint32_t column = Substitute(ShiftedColumn(before, c));
        // The cipher's last round does not mix. The test uses `totalRounds`, so a run cut to 3 of
        // 10 rounds still mixes in its third.
        state[c] = (round < totalRounds ? Mix(column) : column) ^ schedule[kColumns * round + c];
      }
    }
    for (size_t c = 0; c < kColumns; ++c) StoreBigEndian(state[c], &block[kRows * c]);
    return block;
  }

 private:
  using State = std::array<uint32_t, kColumns>;

  // With a shift of 1, column 0 takes its rows from columns 0, 1, 2 and 3. The inverse's shift of
  // 3 takes them from 0, 3, 2 and 1, which undoes it.
  uint32_t ShiftedColumn(const State& state, size_t c) const {
    uint32_t result = 0;
    for (size_t row = 0; row < kRows; ++row) {
      result = result << 8 | ByteOfRow(state[(c + row * rowShift_) % kColumns], row);
    }
    return result;
  }

  ByteTable substitution_;
  // What a byte in the first row gives to its mixed column; the other rows give rotations of it.
  std::array<uint32_t, 256> mixed_{};
  size_t rowShift_;
};

constexpr ByteTable kSubstitution = MakeSubstitution();
constexpr RoundFunction kForward(kSubstitution, {2, 1, 1, 3}, 1);
constexpr RoundFunction kInverse(Invert(kSubstitution), {14, 9, 13, 11}, kColumns - 1);

// `keyWords` is a divisor, so the key must not be empty; AesMakeKey checks the length first. A
// 16-byte key with 10 rounds fills 44 words and leaves the rest 0.
AesKey::Schedule ExpandKey(std::span<const uint8_t> keyBytes, size_t rounds) {
  const size_t keyWords = keyBytes.size() / kRows;
  AesKey::Schedule words{};
  for (size_t i = 0; i < keyWords; ++i) words[i] = LoadBigEndian<uint32_t>(&keyBytes[kRows * i]);

  uint8_t roundConstant = 1;
  for (size_t i = keyWords; i < kColumns * (rounds + 1); ++i) {
    uint32_t word = words[i - 1];
    if (i % keyWords == 0) {
      word = kForward.Substitute(std::rotl(word, 8)) ^ (uint32_t{roundConstant} << 24);
      roundConstant = Multiply(roundConstant, 2);
    } else if (keyWords > 6 && i % keyWords == 4) {
      // Reached with 32-byte keys, which have 8 words, first at i = 12.
      word = kForward.Substitute(word);
    }
    words[i] = words[i - keyWords] ^ word;
  }
  return words;
}

// Reverses the round keys. A round mixes before it adds its key, so the inner keys need the
// inverse mixing too; it is linear over XOR, which makes the result agree. With 10 rounds, round 1
// gets forward words 36 to 39, mixed.
AesKey::Schedule InvertSchedule(const AesKey::Schedule& forward, size_t rounds) {
  AesKey::Schedule words{};
  for (size_t round = 0; round <= rounds; ++round) {
    for (size_t c = 0; c < kColumns; ++c) {
      const uint32_t word = forward[kColumns * (rounds - round) + c];
      words[kColumns * round + c] = round == 0 || round == rounds ? word : kInverse.Mix(word);
    }
  }
  return words;
}

AesBlock RunRounds(const AesKey& key, AesDirection direction, const AesBlock& block,
                   size_t rounds) {
  return direction == AesDirection::Encrypt ? kForward.Run(key.forward, block, rounds, key.rounds)
                                            : kInverse.Run(key.inverse, block, rounds, key.rounds);
}

AesBlock RunCipher(const AesKey& key, AesDirection direction, const AesBlock& block) {
  return RunRounds(key, direction, block, key.rounds);
}

AesBlock Xor(AesBlock a, const AesBlock& b) {
  for (size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
  return a;
}

// `chain` comes in as the previous ciphertext block, or the initial vector, and goes out as this
// block's ciphertext.
AesBlock RunCbc(const AesKey& key, AesDirection direction, const AesBlock& block, AesBlock& chain) {
  if (direction == AesDirection::Encrypt) {
    chain = RunCipher(key, direction, Xor(block, chain));
    return chain;
  }
  const AesBlock plain = Xor(RunCipher(key, direction, block), chain);
  chain = block;
  return plain;
}

AesBlock RunCfb1(const AesKey& key, AesDirection direction, const AesBlock& block,
                 AesBlock& chain) {
  AesBlock result = block;
  // The chain takes in ciphertext. When encrypting, that is the bit just written to `result`, so
  // it has to be read after the XOR below.
  const AesBlock& cipherText = direction == AesDirection::Encrypt ? result : block;
  for (size_t bit = 0; bit < kBlockBits; ++bit) {
    result[bit / 8] ^= (RunCipher(key, AesDirection::Encrypt, chain)[0] & 0x80) >> bit % 8;

    uint32_t carry = (cipherText[bit / 8] >> (7 - bit % 8)) & 1;
    // Shifts the chain left by one bit, starting at its last byte. A last byte of 0x81 and a
    // ciphertext bit of 1 make 0x103: 0x03 is stored and 1 carries into the byte before.
    for (size_t i = chain.size(); i-- > 0; carry >>= 8) {
      carry |= uint32_t{chain[i]} << 1;
      chain[i] = static_cast<uint8_t>(carry);
    }
  }
  return result;
}

bool IsValid(AesDirection direction) {
  return direction == AesDirection::Encrypt || direction == AesDirection::Decrypt;
}

bool IsValid(AesMode mode) { return mode >= AesMode::Ecb && mode <= AesMode::Cfb1; }

int RunBlocks(const AesCipher* cipher, const AesKey* key, AesDirection direction,
              std::span<const uint8_t> input, std::span<uint8_t> output) {
  if (cipher == nullptr || key == nullptr || !IsValid(cipher->mode) || !IsValid(key->direction)) {
    return kAesBadState;
  }
  const bool takesAnyKey = direction == AesDirection::Decrypt && cipher->mode == AesMode::Cfb1;
  if (key->direction != direction && !takesAnyKey) return kAesBadState;

  // The shorter buffer decides and a partial block is skipped: 40 bytes in and 32 out make 2
  // blocks and return 256.
  const size_t blockCount = std::min(input.size(), output.size()) / kAesBlockBytes;
  AesBlock chain = cipher->initialVector;
  for (size_t at = 0; at < blockCount * kAesBlockBytes; at += kAesBlockBytes) {
    AesBlock block;
    std::copy_n(&input[at], block.size(), block.begin());
    if (cipher->mode == AesMode::Ecb) {
      block = RunCipher(*key, direction, block);
    } else if (cipher->mode == AesMode::Cbc) {
      block = RunCbc(*key, direction, block, chain);
    } else {
      block = RunCfb1(*key, direction, block, chain);
    }
    std::copy(block.begin(), block.end(), &output[at]);
  }
  return static_cast<int>(blockCount * kBlockBits);
}

}  // namespace

// The checks precede the first write. Lengths of 16, 24 and 32 bytes give 10, 12 and 14 rounds.
int AesMakeKey(AesKey* key, AesDirection direction, std::span<const uint8_t> keyBytes) {
  if (key == nullptr) return kAesBadKeyInstance;
  if (!IsValid(direction)) return kAesBadDirection;
  const size_t length = keyBytes.size();
  if (length != 16 && length != 24 && length != 32) return kAesBadKeyBytes;

  *key = {.direction = direction, .rounds = length / kRows + 6};
  key->forward = ExpandKey(keyBytes, key->rounds);
  // Derived from the forward schedule, which must be complete by now. In an encryption key the
  // inverse stays zero.
  if (direction == AesDirection::Decrypt) key->inverse = InvertSchedule(key->forward, key->rounds);
  return kAesSuccess;
}

int AesCipherInit(AesCipher* cipher, AesMode mode, const AesBlock* initialVector) {
  if (!IsValid(mode)) return kAesBadMode;
  if (cipher == nullptr) return kAesBadState;
  cipher->mode = mode;
  if (initialVector != nullptr) {
    cipher->initialVector = *initialVector;
  } else {
    // The random vector stays in the cipher, where the caller can read it to decrypt the data
    // elsewhere.
    for (uint8_t& byte : cipher->initialVector) byte = static_cast<uint8_t>(NextRandom());
  }
  return kAesSuccess;
}

int AesBlockEncrypt(const AesCipher* cipher, const AesKey* key, std::span<const uint8_t> input,
                    std::span<uint8_t> output) {
  return RunBlocks(cipher, key, AesDirection::Encrypt, input, output);
}

int AesBlockDecrypt(const AesCipher* cipher, const AesKey* key, std::span<const uint8_t> input,
                    std::span<uint8_t> output) {
  return RunBlocks(cipher, key, AesDirection::Decrypt, input, output);
}

int AesRunRounds(const AesCipher* cipher, const AesKey* key, const AesBlock& input,
                 AesBlock& output, int rounds) {
  if (cipher == nullptr || key == nullptr) return kAesBadState;
  if (!IsValid(key->direction)) return kAesBadDirection;
  // Clamped before the cast, since a negative int would become a huge size_t. Zero rounds still
  // add the first round key.
  const size_t wanted = static_cast<size_t>(std::max(rounds, 0));
  output = RunRounds(*key, key->direction, input, std::min(wanted, key->rounds));
  return kAesSuccess;
}
