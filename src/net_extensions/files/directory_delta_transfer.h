// A peer module that brings a directory on one system up to date with one that another system
// offers. The requester sends what it holds, with digests; the offering side answers with the
// files that are missing or changed, as one compressed set of a `FileListTransfer`. Each side can
// offer and request.
//
// The offering side reads only files that it listed itself. The requester writes arriving files
// only below its output directory: a name that could climb out of it is not written.
//
// Everything runs on the thread that pumps the peer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/peer/plugin_interface.h"
#include "net/wire/player_id.h"
#include "net/wire/send_options.h"
#include "net/wire/string_compressor.h"
#include "net_extensions/files/file_list.h"
#include "net_extensions/files/file_list_transfer.h"

// Writes the files of one request below its output directory, and tells the application's handler
// of each by the path that it was written to, or by the empty name when none was.
class DDTCallback : public FileListTransferCBInterface {
 public:
  // Arriving names lose their first `droppedLength` characters and go below `directory`, which
  // ends in a slash; empty, it is the current one.
  DDTCallback(uint32_t droppedLength, std::string directory, FileListTransferCBInterface* handler);

  void OnFileReceived(uint32_t fileIndex, const char* filename, const uint8_t* data,
                      uint32_t transmittedLength, uint32_t finalLength, uint16_t setId,
                      uint32_t setCount, uint32_t setTotalTransmittedLength,
                      uint32_t setTotalFinalLength, uint8_t context) override;
  void OnDownloadProgress(uint32_t fileIndex, const char* filename, uint32_t transmittedLength,
                          uint32_t finalLength, uint16_t setId, uint32_t setCount,
                          uint32_t setTotalTransmittedLength, uint32_t setTotalFinalLength,
                          uint8_t context, uint32_t partsReceived, uint32_t partsTotal,
                          uint32_t partLength) override;

  static constexpr size_t kMaxOutputDirectoryChars = 511;
  static constexpr size_t kMaxWrittenPathChars = 1023;

 private:
  // Where an arriving name goes, or empty when it is not to be written.
  std::string OutputPath(const char* filename) const;

  uint32_t subdirLength;
  std::string outputDirectory;
  FileListTransferCBInterface* userHandler;
};

class DirectoryDeltaTransfer : public PluginInterface {
 public:
  static constexpr uint16_t kNoSetId = FileListTransfer::kNoSetId;
  static constexpr size_t kMaxRootChars = 510;
  // One byte more than the longest directory name that a request carries.
  static constexpr int kDirectoryNameLimit = 256;

  DirectoryDeltaTransfer() = default;
  DirectoryDeltaTransfer(const DirectoryDeltaTransfer&) = delete;
  DirectoryDeltaTransfer& operator=(const DirectoryDeltaTransfer&) = delete;
  virtual ~DirectoryDeltaTransfer() = default;

  // It must stay attached to the same peer for as long as this module is.
  void SetTransferPlugin(FileListTransfer* plugin) { transferPlugin = plugin; }
  // Offered files are read from below the root, and requests may be written below it.
  void SetRootDirectory(const char* root);
  const std::string& RootDirectory() const { return rootDirectory; }
  void SetSendParameters(PacketPriority priority, char orderingChannel);

  // Offers the files of the subdirectory of the root, by their digests as of now.
  void OfferSubdirectory(const char* subdirectory);
  void ClearOffers() { offeredFiles->Clear(); }
  size_t GetOfferedFileCount() const { return offeredFiles->Size(); }

  // Asks `host` for the files of its `subdirectory` that `outputSubdirectory` here (below the root
  // with `prependRoot`) lacks or holds otherwise, and writes them there. Returns the set id that
  // `handler` will hear of, or `kNoSetId` when the host is not connected, no peer or transfer
  // module is set, or the output directory would be too long.
  uint16_t RequestSubdirectory(const char* subdirectory, const char* outputSubdirectory,
                               bool prependRoot, PlayerID host,
                               FileListTransferCBInterface* handler, PacketPriority priority,
                               char orderingChannel);

  void OnPluginAdded(NetPeerInterface* attached) override { peer = attached; }
  PluginReceiveResult OnReceive(NetPeerInterface* peer, Packet* packet) override;

 private:
  void OnRequest(const Packet& packet);

  std::string rootDirectory;  // Empty, or ending in '/'.
  FileListTransfer* transferPlugin = nullptr;
  std::unique_ptr<FileList> offeredFiles = std::make_unique<FileList>();
  NetPeerInterface* peer = nullptr;
  PacketPriority sendPriority = PacketPriority::High;
  char sendChannel = 0;

  StringCompressor::Reference stringCompressor_;
};

DirectoryDeltaTransfer* CreateDirectoryDeltaTransfer();
void DestroyDirectoryDeltaTransfer(DirectoryDeltaTransfer* transfer);
