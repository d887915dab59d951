// Owns a descriptor of the operating system, such as a socket or an open file, and closes it.
#pragma once

#include <unistd.h>

#include <utility>

class FileDescriptor {
 public:
  static constexpr int kNone = -1;

  FileDescriptor() = default;
  // Takes the result of `socket`, `accept` or `open` as it is: a failure gives a closed object.
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~FileDescriptor() { Close(); }

  FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    FileDescriptor taken(std::move(other));
    std::swap(descriptor_, taken.descriptor_);
    return *this;
  }

  bool IsOpen() const { return descriptor_ != kNone; }
  int Get() const { return descriptor_; }

  // The caller closes the result.
  [[nodiscard]] int Release() { return std::exchange(descriptor_, kNone); }

  void Close() {
    if (IsOpen()) close(Release());
  }

 private:
  int descriptor_ = kNone;
};
