// Sends texts Huffman-coded, with one code for each language: a compressed 16-bit count of bits,
// then the bits, padded to whole bytes. Every peer holds a reference to the instance. Any thread
// may encode and decode, as long as none calls `BuildTreeFromText` meanwhile.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/shared_instance.h"
#include "net/wire/bit_stream.h"
#include "net/wire/huffman_encoding_tree.h"

class StringCompressor : public SharedInstance<StringCompressor> {
 public:
  static constexpr int kEnglish = 0;

  StringCompressor();

  // `maxChars` is the size of the receiver's buffer: at most `maxChars` - 1 characters are sent,
  // and a value below 1 sets no limit. A text is also cut where its code would outgrow the count.
  // Null is the empty text. Writes nothing for a language without a code.
  void EncodeToStream(std::string_view text, int maxChars, net::BitStream& output,
                      int language = kEnglish) const;
  void EncodeToStream(const char* text, int maxChars, net::BitStream& output,
                      int language = kEnglish) const;

  // Consumes the whole text, and keeps at most `maxChars` - 1 characters of it. False when the
  // stream ends early, the language has no code or `maxChars` is below 1.
  [[nodiscard]] bool DecodeFromStream(char* text, int maxChars, net::BitStream& input,
                                      int language = kEnglish) const;
  // The same, ending the text at its first zero byte.
  [[nodiscard]] bool DecodeFromStream(std::string& text, int maxChars, net::BitStream& input,
                                      int language = kEnglish) const;

  // Gives the language the code that suits the sample. An empty sample removes the language.
  void BuildTreeFromText(std::span<const uint8_t> sample, int language);

 private:
  const HuffmanEncodingTree* FindTree(int language) const;

  std::map<int, HuffmanEncodingTree> trees_;
};

// A text in the English code, as a field for `WriteFields`.
struct CompressedText {
  std::string_view text;
  int maxChars = 0;

  void WriteTo(net::BitStream& stream) const {
    StringCompressor::Reference()->EncodeToStream(text, maxChars, stream);
  }
};
