// A Huffman code for bytes. Both ends of a link build it from the same frequencies and must arrive
// at the same bits, so the order in which equal weights are joined is part of the protocol. Once
// built, any number of threads may encode and decode with it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "net/wire/bit_stream.h"

class HuffmanEncodingTree {
 public:
  static constexpr size_t kSymbolCount = 256;
  using Frequencies = std::array<uint32_t, kSymbolCount>;

  static Frequencies CountFrequencies(std::span<const uint8_t> bytes);

  // Until it is built, a tree encodes and decodes nothing.
  HuffmanEncodingTree() = default;
  explicit HuffmanEncodingTree(std::span<const uint32_t, kSymbolCount> frequencies) {
    BuildFromFrequencies(frequencies);
  }

  // Replaces the code. A frequency of 0 counts as 1, so that every byte has a code.
  void BuildFromFrequencies(std::span<const uint32_t, kSymbolCount> frequencies);
  void FreeTree();

  int CodeLength(uint8_t byte) const { return codes_.empty() ? 0 : codes_[byte].bitCount; }

  // Appends the codes, then fills the stream's last byte with the start of a longer code, which
  // decodes to nothing.
  void EncodeBytes(std::span<const uint8_t> bytes, net::BitStream& output) const;

  // Decodes `bitCount` bits, or as many as `input` has left. Returns the number of bytes that they
  // stand for, of which only those that fit are stored.
  unsigned DecodeToBuffer(net::BitStream& input, unsigned bitCount,
                          std::span<uint8_t> output) const;
  // Decodes the first `bitCount` bits of `source`, and appends the bytes to `output`.
  void DecodeToStream(const uint8_t* source, unsigned bitCount, net::BitStream& output) const;

 private:
  // A node below `kSymbolCount` is the leaf of that byte, and the others are the branches in the
  // order of their making, which ends with the root.
  using Node = uint16_t;
  using Branch = std::array<Node, 2>;  // Where a 0 bit and a 1 bit lead.
  static constexpr Node kRoot = 2 * kSymbolCount - 2;

  struct Code {
    std::array<uint8_t, kSymbolCount / 8> bits;  // A lopsided tree is 255 deep.
    uint16_t bitCount;
  };

  void AssignCodes(Node node, Code path);
  template <typename Emit>
  void Decode(net::BitStream& input, unsigned bitCount, Emit emit) const;

  std::vector<Branch> branches_;
  std::vector<Code> codes_;
};
