// A packet logger that writes its lines to a new file "PacketLog<ms>.csv" each time it is attached,
// named by the process's millisecond clock, and starts each file with the header line. The file
// stays open until the logger is attached again or destroyed. Threads as for `PacketLogger`.
#pragma once

#include <mutex>
#include <string>

#include "base/file.h"
#include "net_extensions/logging/packet_logger.h"

class PacketFileLogger : public PacketLogger {
 public:
  // The files go into `folder`, or into the working directory when it is empty.
  explicit PacketFileLogger(std::string folder = {}) : folder_(std::move(folder)) {}

  // A file that cannot be opened leaves the logger silent until its next attachment.
  void OnPluginAdded(NetPeerInterface* peer) override;
  void WriteLog(const char* text) override;

 private:
  std::string folder_;
  // The user's thread opens the next file while the network thread may be writing; the header is
  // written under the same hold, so it stays each file's first line.
  std::recursive_mutex fileMutex_;
  File packetLogFile_;
};

PacketFileLogger* CreatePacketFileLogger();
void DestroyPacketFileLogger(PacketFileLogger* logger);
