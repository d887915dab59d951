/*
 * Reads and writes go through `OpenFile`, whose handle closes itself on early returns; only the
 * writer closes by hand, to learn the result.
 */
#include "base/file.h"

File OpenFile(const std::string& path, const char* mode) {
  const std::string closeOnExec = std::string(mode) + 'e';
  return File(std::fopen(path.c_str(), closeOnExec.c_str()));
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const File file = OpenFile(path, "rb");
  if (!file) return std::nullopt;

  std::string contents;
  char block[BUFSIZ];
  while (const size_t length = std::fread(block, 1, sizeof block, file.get())) {
    contents.append(block, length);
  }
  // `fread` gives 0 both at the end and on an error; only this tells them apart.
  if (std::ferror(file.get())) return std::nullopt;
  return contents;
}

bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes) {
  File file = OpenFile(path, "wb");
  if (!file) return false;
  // An empty span may hold no address, which `fwrite` must not be given.
  const bool isWritten =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // Closing flushes buffered bytes, so it can fail after a full `fwrite`; `release` prevents a
  // second close.
  return std::fclose(file.release()) == 0 && isWritten;
}
