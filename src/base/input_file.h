// A regular file that is read from its start. Anything else under the name, such as a folder, a
// pipe or a device, does not open, so a read neither blocks nor goes on for ever.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/file_descriptor.h"

class InputFile {
 public:
  explicit InputFile(const std::string& path);

  bool IsOpen() const { return file_.IsOpen(); }
  // As it was when the file was opened.
  uint64_t Size() const { return size_; }

  // False when the file is not open, cannot be read, or ends before `bytes` is full.
  [[nodiscard]] bool ReadExactly(std::span<uint8_t> bytes);

 private:
  FileDescriptor file_;
  uint64_t size_ = 0;
};
