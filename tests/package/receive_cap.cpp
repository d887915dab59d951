// Preloaded into a server, makes the system's limit on a socket's receive buffer
// (net.core.rmem_max) look as low as VELK_RECEIVE_CAP bytes, which the machine's own may not be:
// that limit belongs to the whole machine, and a test may not lower it for others. A socket asks as
// a process without privileges does, and the kernel itself grants and reads back what is left.
#include <dlfcn.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>

extern "C" int setsockopt(int socket, int level, int name, const void* value, socklen_t length) {
  using Real = int (*)(int, int, int, const void*, socklen_t);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "setsockopt"));
  const char* cap = std::getenv("VELK_RECEIVE_CAP");
  if (cap && level == SOL_SOCKET && length == sizeof(int)) {
    if (name == SO_RCVBUFFORCE) {
      errno = EPERM;
      return -1;
    }
    if (name == SO_RCVBUF) {
      const int limit = std::atoi(cap);
      const int asked = *static_cast<const int*>(value);
      const int granted = asked < limit ? asked : limit;
      return real(socket, level, name, &granted, sizeof granted);
    }
  }
  return real(socket, level, name, value, length);
}
