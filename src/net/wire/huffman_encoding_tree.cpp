#include "net/wire/huffman_encoding_tree.h"

#include <algorithm>

HuffmanEncodingTree::Frequencies HuffmanEncodingTree::CountFrequencies(
    std::span<const uint8_t> bytes) {
  Frequencies frequencies{};
  for (const uint8_t byte : bytes) ++frequencies[byte];
  return frequencies;
}

void HuffmanEncodingTree::BuildFromFrequencies(
    std::span<const uint32_t, kSymbolCount> frequencies) {
  struct Subtree {
    uint32_t weight;
    Node top;
  };
  // Lightest first, and the newest first among equals: a priority queue would give another code.
  std::vector<Subtree> forest;
  const auto plant = [&](uint32_t weight, size_t top) {
    forest.insert(std::ranges::lower_bound(forest, weight, {}, &Subtree::weight),
                  {weight, static_cast<Node>(top)});
  };
  for (size_t byte = 0; byte < kSymbolCount; ++byte) plant(std::max(frequencies[byte], 1u), byte);

  branches_.clear();
  while (forest.size() > 1) {
    const Subtree left = forest[0];
    const Subtree right = forest[1];
    forest.erase(forest.begin(), forest.begin() + 2);
    plant(left.weight + right.weight, kSymbolCount + branches_.size());
    branches_.push_back({left.top, right.top});
  }

  codes_.resize(kSymbolCount);
  AssignCodes(kRoot, Code{});
}

void HuffmanEncodingTree::AssignCodes(Node node, Code path) {
  if (node < kSymbolCount) {
    codes_[node] = path;
    return;
  }
  const auto [left, right] = branches_[node - kSymbolCount];
  const int depth = path.bitCount++;
  AssignCodes(left, path);
  path.bits[depth / 8] |= 0x80 >> depth % 8;
  AssignCodes(right, path);
}

void HuffmanEncodingTree::FreeTree() { *this = HuffmanEncodingTree(); }

void HuffmanEncodingTree::EncodeBytes(std::span<const uint8_t> bytes,
                                      net::BitStream& output) const {
  if (codes_.empty()) return;
  for (const uint8_t byte : bytes) {
    output.PutBits(codes_[byte].bits.data(), codes_[byte].bitCount, /*rightAligned=*/false);
  }

  // There always is such a code: 256 leaves do not fit in a depth of 7.
  const int padding = 8 * output.BytesUsed() - output.numberOfBitsUsed;
  const auto longer =
      std::ranges::find_if(codes_, [&](const Code& code) { return code.bitCount > padding; });
  output.PutBits(longer->bits.data(), padding, /*rightAligned=*/false);
}

template <typename Emit>
void HuffmanEncodingTree::Decode(net::BitStream& input, unsigned bitCount, Emit emit) const {
  if (branches_.empty()) return;
  Node node = kRoot;
  for (auto left = std::min<unsigned>(bitCount, input.UnreadBits()); left > 0; --left) {
    node = branches_[node - kSymbolCount][input.GetBit()];
    if (node < kSymbolCount) {
      emit(static_cast<uint8_t>(node));
      node = kRoot;
    }
  }
}

unsigned HuffmanEncodingTree::DecodeToBuffer(net::BitStream& input, unsigned bitCount,
                                             std::span<uint8_t> output) const {
  unsigned decoded = 0;
  Decode(input, bitCount, [&](uint8_t byte) {
    if (decoded < output.size()) output[decoded] = byte;
    ++decoded;
  });
  return decoded;
}

void HuffmanEncodingTree::DecodeToStream(const uint8_t* source, unsigned bitCount,
                                         net::BitStream& output) const {
  net::BitStream input(const_cast<uint8_t*>(source), BitsToBytes(bitCount), /*copy=*/false);
  Decode(input, bitCount, [&](uint8_t byte) { output.Write(byte); });
}
