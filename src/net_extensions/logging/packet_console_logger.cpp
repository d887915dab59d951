/*
 * Queues lines under a mutex in WriteLog and empties the queue into the parser in Update. The
 * parser pointer is atomic, so WriteLog can test it before taking the lock.
 */
#include "net_extensions/logging/packet_console_logger.h"

#include "net_extensions/console/log_command_parser.h"

void PacketConsoleLogger::Update(NetPeerInterface* /*peer*/) {
  std::vector<std::string> lines;
  {
    const std::lock_guard lock(pendingMutex_);
    // Swapped out so that the parser runs with the mutex released and does not hold up WriteLog.
    lines.swap(pendingLines_);
  }
  LogCommandParser* parser = logCommandParser_.load();
  if (!parser) return;
  // Passed as an argument, so a percent sign in the line is not read as a format.
  for (const std::string& line : lines) parser->Log(kChannelName, "%s", line.c_str());
}

void PacketConsoleLogger::WriteLog(const char* text) {
  if (!logCommandParser_.load()) return;
  const std::lock_guard lock(pendingMutex_);
  pendingLines_.emplace_back(text);
}

void PacketConsoleLogger::SetLogCommandParser(LogCommandParser* parser) {
  logCommandParser_ = parser;
  if (parser) {
    parser->AddChannel(kChannelName);
    return;
  }
  const std::lock_guard lock(pendingMutex_);
  pendingLines_.clear();
}

PacketConsoleLogger* CreatePacketConsoleLogger() { return new PacketConsoleLogger; }
void DestroyPacketConsoleLogger(PacketConsoleLogger* logger) { delete logger; }
