// Compresses a large block with a Huffman code made for it. The block's size and the 256 counts
// that define the code come first, as compressed 32-bit numbers; from the next byte boundary follow
// a 32-bit count of bits and the bits. Any thread may call these.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "net/wire/bit_stream.h"

class DataCompressor {
 public:
  // The block must be larger than 2048 bytes: below that, the counts cost more than the code saves.
  static void Compress(std::span<const uint8_t> block, net::BitStream& output);

  // Returns the size of the block. Returns 0 and leaves `block` empty when the input is cut short
  // or contradicts itself.
  static unsigned DecompressAndAllocate(net::BitStream& input, std::vector<uint8_t>& block);
};
