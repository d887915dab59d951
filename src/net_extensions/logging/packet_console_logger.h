// A packet logger whose lines go to the channel "PacketConsoleLogger" of a log parser, where
// remote console users can follow them. Without a parser its lines are dropped.
//
// The lines are made on the peer's network thread, but the parser belongs to the thread that pumps
// the peer and the console: the lines wait in a guarded queue, and the peer's next `PopPacket`
// hands them over through `Update`. Set the parser on that thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "net_extensions/logging/packet_logger.h"

class LogCommandParser;

class PacketConsoleLogger : public PacketLogger {
 public:
  static constexpr const char* kChannelName = "PacketConsoleLogger";

  void Update(NetPeerInterface* peer) override;
  ~PacketConsoleLogger() override = default;
  void WriteLog(const char* text) override;
  // Also makes the channel, so that users can follow it before its first line. Null stops the
  // lines, and drops those still waiting.
  virtual void SetLogCommandParser(LogCommandParser* parser);

 private:
  std::atomic<LogCommandParser*> logCommandParser_ = nullptr;
  std::mutex pendingMutex_;
  std::vector<std::string> pendingLines_;
};

PacketConsoleLogger* CreatePacketConsoleLogger();
void DestroyPacketConsoleLogger(PacketConsoleLogger* logger);
