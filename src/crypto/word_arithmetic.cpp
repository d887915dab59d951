#include "crypto/word_arithmetic.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>

namespace {

constexpr uint32_t Low(uint64_t value) { return static_cast<uint32_t>(value); }
constexpr uint32_t High(uint64_t value) { return static_cast<uint32_t>(value >> kBitsPerWord); }
constexpr uint64_t Join(uint32_t high, uint32_t low) {
  return uint64_t{high} << kBitsPerWord | low;
}

ConstWords WithoutLeadingZeros(ConstWords a) {
  size_t count = a.size();
  while (count > 0 && a[count - 1] == 0) --count;
  return a.first(count);
}

// Nearly all the time of a key operation goes into the next two loops. They use bare pointers and
// no helpers to stay quick in the builds that inline nothing.

// sum += factor x digit. Returns the word carried out.
uint32_t AddMultiple(uint32_t* sum, const uint32_t* factor, size_t count, uint64_t digit) {
  uint64_t carry = 0;
  for (size_t i = 0; i < count; ++i) {
    carry += digit * factor[i] + sum[i];
    sum[i] = static_cast<uint32_t>(carry);
    carry >>= kBitsPerWord;
  }
  return Low(carry);
}

// rest -= factor x digit. Returns the word borrowed.
uint32_t SubtractMultiple(uint32_t* rest, const uint32_t* factor, size_t count, uint64_t digit) {
  uint64_t borrow = 0;
  for (size_t i = 0; i < count; ++i) {
    borrow += digit * factor[i];
    const uint32_t taken = static_cast<uint32_t>(borrow);
    borrow = (borrow >> kBitsPerWord) + (rest[i] < taken ? 1 : 0);
    rest[i] -= taken;
  }
  return Low(borrow);
}

// Takes from `rest`, which is one word longer than the divisor and less than 2^32 times it, the
// greatest multiple that fits, and returns its factor. The divisor's top bit is set, so a guess
// from the leading words is never too small and at most 2 too large.
uint32_t TakeQuotientDigit(uint32_t* rest, const uint32_t* divisor, size_t count) {
  const uint64_t guess = Join(rest[count], rest[count - 1]) / divisor[count - 1];
  uint32_t digit = High(guess) == 0 ? Low(guess) : UINT32_MAX;
  int64_t top = int64_t{rest[count]} - SubtractMultiple(rest, divisor, count, digit);
  for (; top < 0; --digit) top += AddMultiple(rest, divisor, count, 1);
  rest[count] = 0;
  return digit;
}

}  // namespace

bool WordsGreater(ConstWords a, ConstWords b) {
  return std::lexicographical_compare(b.rbegin(), b.rend(), a.rbegin(), a.rend());
}

bool WordsAdd(Words a, ConstWords b) { return AddMultiple(a.data(), b.data(), a.size(), 1) != 0; }

bool WordsSubtract(Words a, ConstWords b) {
  return SubtractMultiple(a.data(), b.data(), a.size(), 1) != 0;
}

void WordsShiftLeft(Words a, size_t bits) {
  const size_t whole = bits / kBitsPerWord;
  uint32_t* const words = a.data();
  for (size_t i = a.size(); i-- > 0;) {
    const uint32_t high = i >= whole ? words[i - whole] : 0;
    const uint32_t low = i > whole ? words[i - whole - 1] : 0;
    words[i] = High(Join(high, low) << bits % kBitsPerWord);
  }
}

void WordsShiftRight(Words a, size_t bits) {
  const size_t whole = bits / kBitsPerWord;
  const size_t count = a.size();
  uint32_t* const words = a.data();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t low = i + whole < count ? words[i + whole] : 0;
    const uint32_t high = i + whole + 1 < count ? words[i + whole + 1] : 0;
    words[i] = Low(Join(high, low) >> bits % kBitsPerWord);
  }
}

size_t WordsBitLength(ConstWords a) {
  a = WithoutLeadingZeros(a);
  return a.empty() ? 0 : a.size() * kBitsPerWord - static_cast<size_t>(std::countl_zero(a.back()));
}

void WordsMultiply(ConstWords a, ConstWords b, Words product) {
  for (size_t i = 0; i < std::min(b.size(), product.size()); ++i) {
    const size_t count = std::min(a.size(), product.size() - i);
    const uint32_t carry = AddMultiple(&product[i], a.data(), count, b[i]);
    if (i + count < product.size()) product[i + count] = carry;
  }
}

// Long division, one word of the quotient at a time.
void WordsDivMod(ConstWords a, ConstWords b, Words quotient, Words remainder) {
  assert(a.size() <= kMaxWords && b.size() <= kMaxWords);
  a = WithoutLeadingZeros(a);
  b = WithoutLeadingZeros(b);
  if (b.empty()) return;
  if (a.size() < b.size()) {
    std::copy(a.begin(), a.end(), remainder.begin());
    return;
  }

  std::array<uint32_t, kMaxWords + 1> restWords{};
  std::array<uint32_t, kMaxWords> divisorWords;
  const Words rest(restWords.data(), a.size() + 1);
  const Words divisor(divisorWords.data(), b.size());
  std::copy(a.begin(), a.end(), rest.begin());
  std::copy(b.begin(), b.end(), divisor.begin());
  const auto scaleBits = static_cast<size_t>(std::countl_zero(b.back()));
  WordsShiftLeft(rest, scaleBits);
  WordsShiftLeft(divisor, scaleBits);

  for (size_t i = rest.size() - divisor.size(); i-- > 0;) {
    quotient[i] = TakeQuotientDigit(&rest[i], divisor.data(), divisor.size());
  }

  const Words scaledRemainder = rest.first(b.size());
  WordsShiftRight(scaledRemainder, scaleBits);
  std::copy(scaledRemainder.begin(), scaledRemainder.end(), remainder.begin());
}
