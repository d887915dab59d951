// The permanent bans: the file "velk.ban" in the working folder, one ban a line, and the network's
// ban list that enforces them. Timed blocks live in the network's list alone. It runs on the
// thread of its caller; the network's list has its own lock.
#pragma once

#include <string_view>

#include "base/clock.h"

class NetServerInterface;

inline constexpr char kBanFileName[] = "velk.ban";

class BanList {
 public:
  // The network server must outlive the list.
  explicit BanList(NetServerInterface& net) : net_(net) {}

  // Blocks an address for a time, never in the file; 0 blocks it until the list is cleared.
  void BlockIp(const char* address, NetTime milliseconds);
  void UnblockIp(const char* address);

  // Bans for good and appends one line to the file. A file that does not open leaves the ban in
  // the network's list alone, until the next reload.
  void AddBan(std::string_view name, const char* address, std::string_view reason);
  // Forgets every ban, timed ones too, and bans each address of the file. A file that exists but
  // cannot be read keeps the present bans.
  void LoadBanList();
  // Lifts the ban and takes every line of that exact address out of the file.
  void RemoveBan(const char* address);

 private:
  NetServerInterface& net_;
};
