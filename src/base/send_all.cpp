/*
 * Repeats send until nothing is left, since one call may take only a part; after a failure some
 * bytes may already be out.
 */
#include "base/send_all.h"

#include <sys/socket.h>

#include <cerrno>

bool SendAll(const FileDescriptor& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno != EINTR) return false;
    if (sent > 0) bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}
