// The clocks, the terminal and the network as the native libraries use them. Tests put another
// system in its place, so that none sets the time or broadcasts. For the scripts' thread only.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <ctime>
#include <string_view>

inline constexpr int kNoKey = -1;

class OperatingSystem {
 public:
  virtual ~OperatingSystem() = default;

  virtual time_t Now();
  // Does nothing without the privilege.
  virtual void SetTime(time_t time);
  // The processor time that this process has used.
  virtual int64_t ProcessorTimeUs();

  // Waits for one byte, without echo or signal keys. `kNoKey` at the end of the input and when
  // standard input is no terminal.
  virtual int ReadKey();
  virtual bool IsKeyWaiting();
  // Writes to standard output and flushes it.
  virtual void Print(std::string_view text);

  virtual bool SendDatagram(int socket, std::string_view bytes, const sockaddr_in& destination);
};

OperatingSystem& GetOperatingSystem();
// Null restores the real one.
void SetOperatingSystem(OperatingSystem* system);
