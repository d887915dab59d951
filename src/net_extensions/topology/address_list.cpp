#include "net_extensions/topology/address_list.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "base/random.h"
#include "net/wire/bit_stream.h"

void AddressList::Shuffle() {
  const size_t count = Size();
  for (size_t i = 0; i < count; ++i) {
    const size_t j = i + NextRandom() % (count - i);
    if (j != i) std::swap(addresses_[i], addresses_[j]);
  }
}

bool AddressList::Write(net::BitStream& stream) const {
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

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool AddressList::SaveToFile(const char* fileName) const {
  net::BitStream stream;
  if (!fileName || !Write(stream)) return false;
  std::FILE* const opened = std::fopen(fileName, "wb");
  if (!opened) return false;
  const auto bytes = stream.Bytes();
  const bool isWritten = std::fwrite(bytes.data(), 1, bytes.size(), opened) == bytes.size();
  return std::fclose(opened) == 0 && isWritten;
}

bool AddressList::LoadFromFile(const char* fileName) {
  if (!fileName) return false;
  const File file(std::fopen(fileName, "rb"));
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long size = std::ftell(file.get());
  if (size <= 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
  std::vector<uint8_t> contents(static_cast<size_t>(size));
  if (std::fread(contents.data(), 1, contents.size(), file.get()) != contents.size()) return false;
  net::BitStream stream(contents.data(), static_cast<unsigned>(contents.size()), /*copy=*/false);
  return Read(stream);
}
