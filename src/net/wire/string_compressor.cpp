#include "net/wire/string_compressor.h"

#include <algorithm>

#include "base/text.h"

namespace {

// Game clients build their code from the same counts. The bytes above 127 have none.
// clang-format off
constexpr HuffmanEncodingTree::Frequencies kEnglishFrequencies = {
        0,    0,    0,    0,    0,    0,   0,    0,    0,    0, 722,   0,    0,    2,    0,    0,
        0,    0,    0,    0,    0,    0,   0,    0,    0,    0,   0,   0,    0,    0,    0,    0,
    11084,   58,   63,    1,    0,   31,   0,  317,   64,   64,  44,   0,  695,   62,  980,  266,
       69,   67,   56,    7,   73,    3,  14,    2,   69,    1, 167,   9,    1,    2,   25,   94,
        0,  195,  139,   34,   96,   48, 103,   56,  125,  653,  21,   5,   23,   64,   85,   44,
       34,    7,   92,   76,  147,   12,  14,   57,   15,   39,  15,   1,    1,    1,    2,    3,
        0, 3611,  845, 1077, 1884, 5870, 841, 1057, 2501, 3212, 164, 531, 2019, 1330, 3056, 4037,
      848,   47, 2586, 2919, 4771, 1707, 535, 1106,  152, 1243, 100,   0,    2,    0,   10,    0,
};
// clang-format on

// The most whole bytes that the 16-bit count can announce.
constexpr int kMaxCodeBits = 65528;

std::span<const uint8_t> LongestPrefixThatFits(std::string_view text,
                                               const HuffmanEncodingTree& tree) {
  const auto* const bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t length = 0;
  for (int bitCount = 0; length < text.size(); ++length) {
    bitCount += tree.CodeLength(bytes[length]);
    if (bitCount > kMaxCodeBits) break;
  }
  return {bytes, length};
}

}  // namespace

StringCompressor::StringCompressor() { trees_[kEnglish].BuildFromFrequencies(kEnglishFrequencies); }

void StringCompressor::EncodeToStream(std::string_view text, int maxChars, net::BitStream& output,
                                      int language) const {
  const HuffmanEncodingTree* const tree = FindTree(language);
  if (tree == nullptr) return;
  text = UpToTerminator(text);
  if (maxChars > 0) text = text.substr(0, static_cast<size_t>(maxChars) - 1);

  // Coded apart, so that the padding does not depend on what `output` holds already.
  net::BitStream code;
  tree->EncodeBytes(LongestPrefixThatFits(text, *tree), code);
  output.WriteCompressed(static_cast<uint16_t>(code.numberOfBitsUsed));
  output.AppendAllFrom(code);
}

void StringCompressor::EncodeToStream(const char* text, int maxChars, net::BitStream& output,
                                      int language) const {
  EncodeToStream(std::string_view(text != nullptr ? text : ""), maxChars, output, language);
}

bool StringCompressor::DecodeFromStream(char* text, int maxChars, net::BitStream& input,
                                        int language) const {
  const HuffmanEncodingTree* const tree = FindTree(language);
  if (tree == nullptr || text == nullptr || maxChars < 1) return false;
  text[0] = '\0';
  uint16_t bitCount;
  if (!input.ReadCompressed(bitCount) || bitCount > input.UnreadBits()) return false;

  const std::span room(reinterpret_cast<uint8_t*>(text), static_cast<size_t>(maxChars) - 1);
  const size_t length = tree->DecodeToBuffer(input, bitCount, room);
  text[std::min(length, room.size())] = '\0';
  return true;
}

bool StringCompressor::DecodeFromStream(std::string& text, int maxChars, net::BitStream& input,
                                        int language) const {
  // No character takes less than a bit.
  const int capacity = std::clamp(maxChars, 0, input.UnreadBits() + 1);
  text.assign(static_cast<size_t>(capacity), '\0');
  const bool isDecoded = DecodeFromStream(text.data(), capacity, input, language);
  text.resize(UpToTerminator(text).size());
  return isDecoded;
}

void StringCompressor::BuildTreeFromText(std::span<const uint8_t> sample, int language) {
  if (sample.empty()) {
    trees_.erase(language);
  } else {
    trees_[language].BuildFromFrequencies(HuffmanEncodingTree::CountFrequencies(sample));
  }
}

const HuffmanEncodingTree* StringCompressor::FindTree(int language) const {
  const auto found = trees_.find(language);
  return found != trees_.end() ? &found->second : nullptr;
}
