#include "net_extensions/files/directory_delta_transfer.h"

#include <span>
#include <string_view>
#include <utility>

#include "net/peer/net_peer_interface.h"
#include "net/peer/packet.h"
#include "net/wire/bit_stream.h"
#include "net/wire/message_ids.h"
#include "net/wire/message_reader.h"
#include "net/wire/message_writer.h"
#include "net_extensions/files/file_path.h"

namespace {

constexpr std::string_view kCurrentDirectory = "./";

std::string_view TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

DDTCallback::DDTCallback(uint32_t droppedLength, std::string directory,
                         FileListTransferCBInterface* handler)
    : subdirLength(droppedLength),
      outputDirectory(directory.empty() ? std::string(kCurrentDirectory) : std::move(directory)),
      userHandler(handler) {}

std::string DDTCallback::OutputPath(const char* filename) const {
  const std::string_view name = TextOrEmpty(filename);
  // The host names the files, so a name that could climb out of the output directory is refused.
  if (name.size() <= subdirLength || HasParentReference(name)) return {};
  std::string path = outputDirectory + std::string(name.substr(subdirLength));
  if (path.size() > kMaxWrittenPathChars) return {};
  return path;
}

void DDTCallback::OnFileReceived(uint32_t fileIndex, const char* filename, const uint8_t* data,
                                 uint32_t transmittedLength, uint32_t finalLength, uint16_t setId,
                                 uint32_t setCount, uint32_t setTotalTransmittedLength,
                                 uint32_t setTotalFinalLength, uint8_t context) {
  std::string path = OutputPath(filename);
  const bool hasBytes = data != nullptr || finalLength == 0;
  if (!path.empty() &&
      !(hasBytes &&
        WriteBytesCreatingDirectories(path, std::span(data, data != nullptr ? finalLength : 0)))) {
    path.clear();
  }
  if (userHandler == nullptr) return;
  userHandler->OnFileReceived(fileIndex, path.c_str(), data, transmittedLength, finalLength, setId,
                              setCount, setTotalTransmittedLength, setTotalFinalLength, context);
}

void DDTCallback::OnDownloadProgress(uint32_t fileIndex, const char* filename,
                                     uint32_t transmittedLength, uint32_t finalLength,
                                     uint16_t setId, uint32_t setCount,
                                     uint32_t setTotalTransmittedLength,
                                     uint32_t setTotalFinalLength, uint8_t context,
                                     uint32_t partsReceived, uint32_t partsTotal,
                                     uint32_t partLength) {
  if (userHandler == nullptr) return;
  userHandler->OnDownloadProgress(fileIndex, OutputPath(filename).c_str(), transmittedLength,
                                  finalLength, setId, setCount, setTotalTransmittedLength,
                                  setTotalFinalLength, context, partsReceived, partsTotal,
                                  partLength);
}

void DirectoryDeltaTransfer::SetRootDirectory(const char* root) {
  rootDirectory = TextOrEmpty(root).substr(0, kMaxRootChars);
  if (!rootDirectory.empty() && !IsSlash(rootDirectory.back())) rootDirectory.push_back('/');
}

void DirectoryDeltaTransfer::SetSendParameters(PacketPriority priority, char orderingChannel) {
  sendPriority = priority;
  sendChannel = orderingChannel;
}

void DirectoryDeltaTransfer::OfferSubdirectory(const char* subdirectory) {
  offeredFiles->AddDirectory(rootDirectory.c_str(), subdirectory, /*writeHash=*/true,
                             /*writeData=*/false, /*recursive=*/true, 0);
}

uint16_t DirectoryDeltaTransfer::RequestSubdirectory(
    const char* subdirectory, const char* outputSubdirectory, bool prependRoot, PlayerID host,
    FileListTransferCBInterface* handler, PacketPriority priority, char orderingChannel) {
  if (peer == nullptr || transferPlugin == nullptr || peer->GetIndexFromPlayerID(host) == -1) {
    return kNoSetId;
  }
  const std::string_view subdir = TextOrEmpty(subdirectory);
  const std::string_view output = TextOrEmpty(outputSubdirectory);
  const std::string root = prependRoot ? rootDirectory : std::string();

  std::string outputDirectory = root + std::string(output);
  AddTrailingSlash(outputDirectory);
  if (outputDirectory.size() > DDTCallback::kMaxOutputDirectoryChars) return kNoSetId;
  const auto subdirLength =
      static_cast<uint32_t>(subdir.size() + (!subdir.empty() && !IsSlash(subdir.back()) ? 1 : 0));
  auto callback = std::make_unique<DDTCallback>(subdirLength, outputDirectory, handler);
  const uint16_t setId = transferPlugin->PrepareReceive(callback.get(), true, host);
  if (setId == kNoSetId) return kNoSetId;
  callback.release();  // The receiver of the set owns it now.

  FileList held;
  held.AddDirectory(root.c_str(), std::string(output).c_str(), /*writeHash=*/true,
                    /*writeData=*/false, /*recursive=*/true, 0);
  net::BitStream request;
  WriteFields(request, ID_DIRECTORY_DELTA_REQUEST, setId,
              CompressedText{subdir, kDirectoryNameLimit},
              CompressedText{output, kDirectoryNameLimit});
  held.Serialize(&request);
  peer->SendStream(&request, priority, PacketReliability::ReliableOrdered, orderingChannel, host,
                   false);
  return setId;
}

PluginReceiveResult DirectoryDeltaTransfer::OnReceive(NetPeerInterface* /*peer*/, Packet* packet) {
  if (packet == nullptr || packet->byteLength == 0 ||
      packet->bytes[0] != ID_DIRECTORY_DELTA_REQUEST) {
    return PluginReceiveResult::ContinueProcessing;
  }
  OnRequest(*packet);
  return PluginReceiveResult::StopAndFree;
}

void DirectoryDeltaTransfer::OnRequest(const Packet& packet) {
  net::BitStream stream(packet.bytes, packet.byteLength, /*copy=*/false);
  stream.SetBitsUsed(static_cast<int>(std::min(packet.bitLength, 8 * packet.byteLength)));
  MessageReader reader(stream);
  reader.Read<uint8_t>();
  const auto setId = reader.Read<uint16_t>();
  std::string subdir;
  std::string output;
  FileList held;
  if (!reader.Ok() || !stringCompressor_->DecodeFromStream(subdir, kDirectoryNameLimit, stream) ||
      !stringCompressor_->DecodeFromStream(output, kDirectoryNameLimit, stream) ||
      !held.Deserialize(&stream) || transferPlugin == nullptr || peer == nullptr) {
    return;
  }
  // Only names from this side's own list are read from disk; the requester's names are compared.
  FileList delta;
  offeredFiles->DiffAgainst(&held, &delta, subdir.c_str(), output.c_str());
  delta.LoadContentsFromDisk(rootDirectory.c_str(), /*withData=*/true, /*withHash=*/false,
                             /*dropMissing=*/true);
  transferPlugin->Send(&delta, peer, packet.senderId, setId, sendPriority, sendChannel,
                       /*compressData=*/true);
}

DirectoryDeltaTransfer* CreateDirectoryDeltaTransfer() { return new DirectoryDeltaTransfer; }
void DestroyDirectoryDeltaTransfer(DirectoryDeltaTransfer* transfer) { delete transfer; }
