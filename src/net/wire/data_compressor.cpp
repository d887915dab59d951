#include "net/wire/data_compressor.h"

#include <cassert>
#include <utility>

#include "net/wire/huffman_encoding_tree.h"
#include "net/wire/message_reader.h"

void DataCompressor::Compress(std::span<const uint8_t> block, net::BitStream& output) {
  const auto sizeInBytes = static_cast<uint32_t>(block.size());
  assert(sizeInBytes > 2048);
  const auto frequencies = HuffmanEncodingTree::CountFrequencies(block);
  output.WriteCompressed(sizeInBytes);
  for (const uint32_t frequency : frequencies) output.WriteCompressed(frequency);
  output.AlignWrite();

  const int countOffset = output.numberOfBitsUsed;
  output.Write(uint32_t{0});
  const int codeOffset = output.numberOfBitsUsed;
  HuffmanEncodingTree(frequencies).EncodeBytes(block, output);
  const int end = output.numberOfBitsUsed;

  output.SetBitsUsed(countOffset);
  output.Write(static_cast<uint32_t>(end - codeOffset));
  output.SetBitsUsed(end);
}

unsigned DataCompressor::DecompressAndAllocate(net::BitStream& input, std::vector<uint8_t>& block) {
  block.clear();
  MessageReader reader(input);
  const auto sizeInBytes = reader.ReadCompressed<uint32_t>();
  HuffmanEncodingTree::Frequencies frequencies;
  for (uint32_t& frequency : frequencies) frequency = reader.ReadCompressed<uint32_t>();
  input.AlignRead();
  const auto bitCount = reader.Read<uint32_t>();
  // No byte takes less than a bit, so what the sender really sent bounds what is allocated.
  if (!reader.Ok() || std::cmp_greater(bitCount, input.UnreadBits()) || sizeInBytes > bitCount) {
    return 0;
  }

  std::vector<uint8_t> decoded(sizeInBytes);
  if (HuffmanEncodingTree(frequencies).DecodeToBuffer(input, bitCount, decoded) != sizeInBytes) {
    return 0;
  }
  block = std::move(decoded);
  return sizeInBytes;
}
