#include "support/net/free_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "base/file_descriptor.h"

namespace {

// Below the ports that the system hands out by itself.
constexpr unsigned kFirstPort = 12'000;
constexpr unsigned kPortCount = 20'000;

// A name in the abstract socket namespace is a lock that no dead process can leave behind.
FileDescriptor Claim(uint16_t port) {
  sockaddr_un name{};
  name.sun_family = AF_UNIX;
  std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "velk-test-port-%u", port);
  FileDescriptor claim(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (bind(claim.Get(), reinterpret_cast<sockaddr*>(&name), sizeof name) != 0) claim.Close();
  return claim;
}

bool CanBind(int type, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  const FileDescriptor probe(socket(AF_INET, type | SOCK_CLOEXEC, 0));
  return bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

uint16_t FreePort() {
  static std::mutex mutex;
  static std::vector<FileDescriptor> claims;
  static unsigned next = static_cast<unsigned>(getpid()) * 7;

  const std::lock_guard lock(mutex);
  for (unsigned tries = 0; tries < kPortCount; ++tries) {
    const auto port = static_cast<uint16_t>(kFirstPort + next++ % kPortCount);
    FileDescriptor claim = Claim(port);
    if (claim.IsOpen() && CanBind(SOCK_DGRAM, port) && CanBind(SOCK_STREAM, port)) {
      claims.push_back(std::move(claim));
      return port;
    }
  }
  std::fputs("No port is free.\n", stderr);
  std::abort();
}
