// Two real peers linked over loopback, each with a file-list transfer module, and a handler that
// keeps every call it receives. The test's thread pumps both peers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/peer/net_peer.h"
#include "net/wire/message_ids.h"
#include "net_extensions/files/file_list_transfer.h"
#include "support/base/wait_until.h"
#include "support/net/free_port.h"
#include "support/net/recording_host.h"

struct ReceivedFile {
  uint32_t fileIndex;
  bool hasName;
  std::string filename;
  std::vector<uint8_t> data;
  uint32_t transmittedLength;
  uint32_t finalLength;
  uint16_t setId;
  uint32_t setCount;
  uint32_t setTotalTransmittedLength;
  uint32_t setTotalFinalLength;
  uint8_t context;
};

class RecordingFileHandler : public FileListTransferCBInterface {
 public:
  explicit RecordingFileHandler(int* destroyed = nullptr) : destroyed_(destroyed) {}
  ~RecordingFileHandler() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }

  void OnFileReceived(uint32_t fileIndex, const char* filename, const uint8_t* data,
                      uint32_t transmittedLength, uint32_t finalLength, uint16_t setId,
                      uint32_t setCount, uint32_t setTotalTransmittedLength,
                      uint32_t setTotalFinalLength, uint8_t context) override {
    files.push_back(
        {fileIndex, filename != nullptr, filename != nullptr ? filename : "",
         data != nullptr ? std::vector<uint8_t>(data, data + finalLength) : std::vector<uint8_t>(),
         transmittedLength, finalLength, setId, setCount, setTotalTransmittedLength,
         setTotalFinalLength, context});
  }
  void OnDownloadProgress(uint32_t fileIndex, const char* filename, uint32_t, uint32_t, uint16_t,
                          uint32_t, uint32_t, uint32_t, uint8_t, uint32_t partsReceived,
                          uint32_t partsTotal, uint32_t) override {
    progress.push_back({fileIndex, filename, partsReceived, partsTotal});
  }

  struct Progress {
    uint32_t fileIndex;
    std::string filename;
    uint32_t partsReceived;
    uint32_t partsTotal;
  };

  std::vector<ReceivedFile> files;
  std::vector<Progress> progress;

 private:
  int* destroyed_;
};

struct PeerPair {
  PeerPair() {
    EXPECT_TRUE(offering.Initialize(2, offeringPort, 1, "127.0.0.1"));
    offering.SetMaximumIncomingConnections(2);
    EXPECT_TRUE(requesting.Initialize(1, 0, 1, "127.0.0.1"));
    offering.AddPlugin(&offeringFiles);
    requesting.AddPlugin(&requestingFiles);
    EXPECT_TRUE(requesting.Connect("127.0.0.1", offeringPort, nullptr, 0));
    bool isAccepted = false;
    bool isComplete = false;
    EXPECT_TRUE(WaitUntil([&] {
      PumpBoth([&](NetPeer& peer, const Packet& packet) {
        isAccepted |= &peer == &requesting && packet.bytes[0] == ID_CONNECT_ACCEPTED;
        isComplete |= &peer == &offering && packet.bytes[0] == ID_CONNECT_COMPLETE;
      });
      return isAccepted && isComplete;
    }));
  }
  ~PeerPair() {
    offering.Disconnect(0, 0);
    requesting.Disconnect(0, 0);
  }

  PlayerID OfferingId() const { return MakePlayerID("127.0.0.1", offeringPort); }
  PlayerID RequestingId() const { return requesting.GetInternalID(); }

  // Hands every packet that the modules leave to `seen`, then frees it.
  template <typename Seen>
  void PumpBoth(Seen seen) {
    for (NetPeer* peer : {&offering, &requesting}) {
      while (Packet* packet = peer->PopPacket()) {
        seen(*peer, *packet);
        peer->FreePacket(packet);
      }
    }
  }

  // Pumps until `isDone` holds.
  template <typename Condition>
  [[nodiscard]] bool PumpUntil(Condition isDone) {
    return WaitUntil([&] {
      PumpBoth([](NetPeer&, const Packet&) {});
      return isDone();
    });
  }

  // The modules outlive the peers that they are attached to.
  FileListTransfer offeringFiles;
  FileListTransfer requestingFiles;
  RecordingHost offeringHost;
  RecordingHost requestingHost;
  const uint16_t offeringPort = FreePort();
  NetPeer offering{offeringHost};
  NetPeer requesting{requestingHost};
};
