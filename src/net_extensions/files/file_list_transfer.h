// A peer module that sends the entries of a `FileList` to one system as a numbered set,
// Huffman-coded with one code for the whole set if asked, and receives the sets that it was told to
// expect, handing each arriving file to the handler of that set.
//
// Sending, preparing and receiving all happen on the thread that pumps the peer. Only the notice
// of a closed connection comes from the network thread; it is queued and acted on in `Update`.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "net/peer/plugin_interface.h"
#include "net/wire/huffman_encoding_tree.h"
#include "net/wire/player_id.h"
#include "net/wire/send_options.h"
#include "net/wire/string_compressor.h"
#include "net_extensions/closed_connections.h"

class FileList;

class FileListTransferCBInterface {
 public:
  // A receiver deletes the handlers that it owns through this.
  virtual ~FileListTransferCBInterface() = default;

  // One call per file, and one with a null name for a set announced empty. `data` is the caller's
  // and lasts for the call.
  virtual void OnFileReceived(uint32_t fileIndex, const char* filename, const uint8_t* data,
                              uint32_t transmittedLength, uint32_t finalLength, uint16_t setId,
                              uint32_t setCount, uint32_t setTotalTransmittedLength,
                              uint32_t setTotalFinalLength, uint8_t context) = 0;
  // While a large file arrives in parts.
  virtual void OnDownloadProgress(uint32_t /*fileIndex*/, const char* /*filename*/,
                                  uint32_t /*transmittedLength*/, uint32_t /*finalLength*/,
                                  uint16_t /*setId*/, uint32_t /*setCount*/,
                                  uint32_t /*setTotalTransmittedLength*/,
                                  uint32_t /*setTotalFinalLength*/, uint8_t /*context*/,
                                  uint32_t /*partsReceived*/, uint32_t /*partsTotal*/,
                                  uint32_t /*partLength*/) {}
};

class FileListTransfer : public PluginInterface {
 public:
  // Never handed out, so it means failure.
  static constexpr uint16_t kNoSetId = 0xFFFF;

  FileListTransfer() = default;
  FileListTransfer(const FileListTransfer&) = delete;
  FileListTransfer& operator=(const FileListTransfer&) = delete;
  virtual ~FileListTransfer() { Clear(); }

  // Sends the header, then every entry's data. An empty list sends a header that says so.
  void Send(const FileList* fileList, NetPeerInterface* peer, PlayerID recipient, uint16_t setId,
            PacketPriority priority, char orderingChannel, bool compressData);

  // Expects a set from `allowedSender`, a connected system, and returns its id, or `kNoSetId`
  // (the handler is then not taken). A receiver left under the same id from a wrap of the
  // counter ends.
  uint16_t PrepareReceive(FileListTransferCBInterface* handler, bool deleteHandler,
                          PlayerID allowedSender);
  void Clear();
  void RemoveReceiversFrom(PlayerID sender);

  size_t ReceiverCount() const { return receivers.size(); }

  void OnPluginAdded(NetPeerInterface* attached) override { peer = attached; }
  void Update(NetPeerInterface* peer) override;
  PluginReceiveResult OnReceive(NetPeerInterface* peer, Packet* packet) override;
  void OnPeerStopping(NetPeerInterface* /*peer*/) override { Clear(); }
  void OnConnectionClosed(NetPeerInterface* peer, PlayerID address) override;

  struct FileListReceiver {
    FileListReceiver(FileListTransferCBInterface* callback, bool ownsCallback, PlayerID sender)
        : handler(callback), allowedSender(sender), deleteHandler(ownsCallback) {}
    FileListReceiver(const FileListReceiver&) = delete;
    FileListReceiver& operator=(const FileListReceiver&) = delete;
    ~FileListReceiver() {
      if (deleteHandler) delete handler;
    }

    FileListTransferCBInterface* handler;
    PlayerID allowedSender;
    HuffmanEncodingTree tree;
    uint32_t setCount = 0;
    uint32_t setTotalTransmittedLength = 0;
    uint32_t setTotalFinalLength = 0;
    bool deleteHandler;
    bool isCompressed = false;
    // Files are taken only after a header that announced some.
    bool hasHeader = false;
  };

 private:
  struct FileMessage;

  void OnSetHeader(const Packet& packet);
  void OnFile(const Packet& packet, bool isProgress);
  void RemoveReceiver(uint16_t setId);
  // Receivers end during a handler's call only once it has returned, since they own the handler.
  void Retire(std::unique_ptr<FileListReceiver> receiver);
  template <typename Call>
  void CallHandler(FileListReceiver& receiver, Call call);

  std::map<uint16_t, std::unique_ptr<FileListReceiver>> receivers;
  uint16_t nextSetId = 0;
  NetPeerInterface* peer = nullptr;

  int handlerCallDepth_ = 0;
  std::vector<std::unique_ptr<FileListReceiver>> retired_;

  ClosedConnections closedSenders_;

  StringCompressor::Reference stringCompressor_;
};

FileListTransfer* CreateFileListTransfer();
void DestroyFileListTransfer(FileListTransfer* transfer);
