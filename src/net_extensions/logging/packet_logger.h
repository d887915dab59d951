// A module that writes one comma-separated line for every datagram that its peer sends or receives
// outside a link, and for every record that a link receives. This base prints the lines on
// standard output; the file and console loggers send them elsewhere by overriding `WriteLog`.
//
// The hooks, and so `WriteLog`, run on the peer's network thread; attach and configure a logger on
// the thread that calls `AddPlugin`. Addresses print as their stored 32-bit value in decimal, which
// the tools that read these logs expect.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/peer/plugin_interface.h"

class PacketLogger : public PluginInterface {
 public:
  void OnPluginAdded(NetPeerInterface* peer) override;
  void OnDatagramSent(const char* data, unsigned bitLength, PlayerID target) override;
  void OnDatagramReceived(const char* data, unsigned bitLength, PlayerID sender) override;
  // Sent records and remote procedure calls give no line.
  void OnDeliveryRecord(InternalPacket* record, uint32_t datagramNumber, PlayerID address,
                        NetTime time, bool sent) override;

  // The order of these operations after the hooks is a binary interface as well.
  virtual ~PacketLogger() = default;
  virtual void LogHeader();
  // `text` is one whole line with its line end.
  virtual void WriteLog(const char* text);
  // Ids print as names (the default) or as numbers.
  virtual void SetPrintIdAsText(bool printIdAsText) { printIdAsText_ = printIdAsText; }
  // Kept for the modules that set it; no line depends on it.
  virtual void SetSecondaryFlag(bool secondaryFlag) { secondaryFlag_ = secondaryFlag; }
  // The names of the game's own messages; every other id is "Unknown".
  virtual const char* UserIdToName(uint8_t id);

  // The network layer names none of its own ids, so every id goes to `UserIdToName`.
  const char* IdToName(uint8_t id) { return UserIdToName(id); }

 protected:
  // Set on the user's thread when the logger is attached, while the network thread may log.
  std::atomic<NetPeerInterface*> peer_ = nullptr;

 private:
  void LogRaw(const char* direction, const char* data, unsigned bitLength, PlayerID remote);
  PlayerID LocalAddress() const;

  // Set on the user's thread, read on the network thread.
  std::atomic<bool> printIdAsText_ = true;
  bool secondaryFlag_ = true;
};

PacketLogger* CreatePacketLogger();
void DestroyPacketLogger(PacketLogger* logger);
