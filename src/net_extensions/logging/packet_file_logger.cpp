/*
 * Opens a new file on each attachment and writes the lines that follow to it, with one mutex
 * guarding the file handle.
 */
#include "net_extensions/logging/packet_file_logger.h"

#include <cstdio>

#include "base/format.h"

void PacketFileLogger::OnPluginAdded(NetPeerInterface* peer) {
  PacketLogger::OnPluginAdded(peer);
  std::string path = folder_;
  if (!path.empty() && path.back() != '/') path += '/';
  path += FormatText("PacketLog%i.csv", static_cast<int>(GetClockMs()));
  const std::lock_guard lock(fileMutex_);
  packetLogFile_ = OpenFile(path, "w");
  LogHeader();
}

void PacketFileLogger::WriteLog(const char* text) {
  const std::lock_guard lock(fileMutex_);
  // fputs adds no line end, so the text must bring its own.
  if (packetLogFile_) std::fputs(text, packetLogFile_.get());
}

PacketFileLogger* CreatePacketFileLogger() { return new PacketFileLogger; }
void DestroyPacketFileLogger(PacketFileLogger* logger) { delete logger; }
