/*
 * Opens a path, keeps the descriptor only if fstat reports a regular file, and then reads on from
 * wherever the last read stopped.
 */
#include "base/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

// Without O_NONBLOCK, opening a pipe would wait for its writer.
InputFile::InputFile(const std::string& path)
    : file_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
  struct stat status;
  if (IsOpen() && fstat(file_.Get(), &status) == 0 && S_ISREG(status.st_mode)) {
    size_ = static_cast<uint64_t>(status.st_size);
  } else {
    file_.Close();
  }
}

bool InputFile::ReadExactly(std::span<uint8_t> bytes) {
  if (!IsOpen()) return false;
  while (!bytes.empty()) {
    const ssize_t count = read(file_.Get(), bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    // A count of 0 is the end of the file. The bytes read before a failure stay in the caller's
    // buffer.
    if (count <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(count));
  }
  return true;
}
