#include "vm/lib/operating_system.h"

#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace {

OperatingSystem g_realSystem;
OperatingSystem* g_system = &g_realSystem;

// While this lives, standard input delivers each key at once and does nothing else with it.
class SingleKeyMode {
 public:
  SingleKeyMode() : isTerminal_(tcgetattr(STDIN_FILENO, &previous_) == 0) {
    if (!isTerminal_) return;
    termios mode = previous_;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
  ~SingleKeyMode() {
    if (isTerminal_) tcsetattr(STDIN_FILENO, TCSANOW, &previous_);
  }

  SingleKeyMode(const SingleKeyMode&) = delete;
  SingleKeyMode& operator=(const SingleKeyMode&) = delete;

  bool IsTerminal() const { return isTerminal_; }

 private:
  termios previous_{};
  bool isTerminal_;
};

}  // namespace

time_t OperatingSystem::Now() { return std::time(nullptr); }

void OperatingSystem::SetTime(time_t time) {
  timespec value{};
  value.tv_sec = time;
  clock_settime(CLOCK_REALTIME, &value);
}

int64_t OperatingSystem::ProcessorTimeUs() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return int64_t{used.tv_sec} * 1'000'000 + used.tv_nsec / 1000;
}

int OperatingSystem::ReadKey() {
  const SingleKeyMode mode;
  uint8_t key = 0;
  return mode.IsTerminal() && read(STDIN_FILENO, &key, 1) == 1 ? key : kNoKey;
}

bool OperatingSystem::IsKeyWaiting() {
  const SingleKeyMode mode;
  pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
  return mode.IsTerminal() && poll(&input, 1, 0) == 1 && (input.revents & POLLIN) != 0;
}

void OperatingSystem::Print(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

bool OperatingSystem::SendDatagram(int socket, std::string_view bytes,
                                   const sockaddr_in& destination) {
  return sendto(socket, bytes.data(), bytes.size(), 0,
                reinterpret_cast<const sockaddr*>(&destination), sizeof destination) >= 0;
}

OperatingSystem& GetOperatingSystem() { return *g_system; }

void SetOperatingSystem(OperatingSystem* system) {
  g_system = system != nullptr ? system : &g_realSystem;
}
