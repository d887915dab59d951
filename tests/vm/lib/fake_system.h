// Stands in for the clocks, the terminal and the network of the native libraries for as long as it
// lives, so that no test sets the system's time, waits for a key or broadcasts.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vm/lib/operating_system.h"

class FakeSystem : public OperatingSystem {
 public:
  struct Datagram {
    std::string bytes;
    sockaddr_in destination;
  };

  FakeSystem() { SetOperatingSystem(this); }
  ~FakeSystem() override { SetOperatingSystem(nullptr); }

  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  time_t Now() override { return now; }
  void SetTime(time_t time) override { setTimes.push_back(time); }
  int64_t ProcessorTimeUs() override { return processorTimeUs; }

  int ReadKey() override {
    if (keys.empty()) return kNoKey;
    const int key = static_cast<unsigned char>(keys.front());
    keys.erase(0, 1);
    return key;
  }
  bool IsKeyWaiting() override { return !keys.empty(); }
  void Print(std::string_view text) override { printed += text; }

  // Only datagrams to 127.0.0.0/8 really leave.
  bool SendDatagram(int socket, std::string_view bytes, const sockaddr_in& destination) override {
    sent.push_back({std::string(bytes), destination});
    const bool isLoopback = (ntohl(destination.sin_addr.s_addr) >> 24) == 127;
    return isLoopback && OperatingSystem::SendDatagram(socket, bytes, destination);
  }

  time_t now = 0;
  std::vector<time_t> setTimes;
  int64_t processorTimeUs = 0;
  std::string keys;  // What the terminal will read, one byte at a time.
  std::string printed;
  std::vector<Datagram> sent;
};
