/*
 * Shuffles an address list and converts it to and from a bit stream; the file form is that same
 * stream's bytes, so a change to Write or Read also changes saved files.
 */
#include "net_extensions/topology/address_list.h"

#include <optional>
#include <string>
#include <utility>

#include "base/file.h"
#include "base/random.h"
#include "net/wire/bit_stream.h"

void AddressList::Shuffle() {
  const size_t count = Size();
  for (size_t i = 0; i < count; ++i) {
    // Draws from the entries not yet placed, the current one included: with 5 entries and i at 3,
    // j is 3 or 4.
    const size_t j = i + NextRandom() % (count - i);
    if (j != i) std::swap(addresses_[i], addresses_[j]);
  }
}

bool AddressList::Write(net::BitStream& stream) const {
  // Without this check 65536 entries would be written as a count of 0.
  if (Size() > kMaxAddresses) return false;
  stream.Write(static_cast<uint16_t>(Size()));
  for (const PlayerID address : addresses_) stream.Write(address);
  return true;
}

bool AddressList::Read(net::BitStream& stream) {
  uint16_t count = 0;
  if (!stream.Read(count)) return false;
  Clear();
  for (uint16_t index = 0; index < count; ++index) {
    PlayerID address;
    if (!stream.Read(address)) {
      Clear();
      return false;
    }
    Add(address);
  }
  return true;
}

bool AddressList::SaveToFile(const char* fileName) const {
  net::BitStream stream;
  if (!fileName || !Write(stream)) return false;
  return WriteWholeFile(fileName, stream.Bytes());
}

bool AddressList::LoadFromFile(const char* fileName) {
  if (!fileName) return false;
  std::optional<std::string> contents = ReadWholeFile(fileName);
  if (!contents || contents->empty()) return false;
  // The stream reads `contents` in place, so the string must outlive it.
  net::BitStream stream(reinterpret_cast<uint8_t*>(contents->data()),
                        static_cast<unsigned>(contents->size()), /*copy=*/false);
  return Read(stream);
}
