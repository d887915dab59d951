// A capped uplink for the load benchmark: the server in a network namespace of its own, joined to
// the driver's by a veth pair whose server side sends through a token-bucket qdisc at the given
// rate, so that what the server sends is capped and what it receives is not, as on a real uplink.
// The driver's side takes every client address of 198.18.0.0/16 (the range set aside for
// benchmarks) as its own, and the server's side is 198.19.0.1; neither namespace has a way out.
// Needs root. Everything it made is removed when it goes, and what a killed benchmark left is
// removed by the next one. The calling thread enters the namespaces; the others stay where they
// are.
#pragma once

#include <string>

#include "base/file_descriptor.h"

class Uplink {
 public:
  // Empty when it cannot be had here, and why in `Problem()`.
  explicit Uplink(int megabitsPerSecond);
  ~Uplink();

  Uplink(const Uplink&) = delete;
  Uplink& operator=(const Uplink&) = delete;

  bool IsReady() const { return problem_.empty(); }
  const std::string& Problem() const { return problem_; }

  // The calling thread's network namespace from now on, for what it makes and starts.
  bool EnterServerSide();
  bool EnterDriverSide();

  static constexpr char kServerAddress[] = "198.19.0.1";
  // Client n's address, on the driver's side.
  static std::string ClientAddress(int number);

 private:
  bool Run(const std::string& command);
  bool Enter(const std::string& name);

  std::string problem_;
  std::string serverSide_;
  std::string driverSide_;
  FileDescriptor original_;
};

// Whether this process may make network namespaces.
bool CanMakeNamespaces();
