// A directory tree fetched from one real peer by another, and a host that names files outside the
// requester's folder.
#include "net_extensions/files/directory_delta_transfer.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "net/wire/message_reader.h"
#include "net/wire/message_writer.h"
#include "support/base/temp_folder.h"
#include "tests/net_extensions/files/peer_pair.h"

namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

struct DeltaPair : PeerPair {
  DeltaPair() {
    offering.AddPlugin(&offeringDelta);
    requesting.AddPlugin(&requestingDelta);
    offeringDelta.SetTransferPlugin(&offeringFiles);
    requestingDelta.SetTransferPlugin(&requestingFiles);
    offeringDelta.SetRootDirectory((offeringFolder.Path() / "offered").c_str());
    requestingDelta.SetRootDirectory((requestingFolder.Path() / "held").c_str());
  }

  // Asks for maps into out below the requester's root, and waits for the whole set.
  uint16_t Fetch(RecordingFileHandler& handler) {
    const uint16_t setId = requestingDelta.RequestSubdirectory("maps", "out", true, OfferingId(),
                                                               &handler, PacketPriority::High, 0);
    EXPECT_NE(setId, DirectoryDeltaTransfer::kNoSetId);
    EXPECT_TRUE(PumpUntil([&] {
      return !handler.files.empty() &&
             handler.files.size() >= std::max<uint32_t>(handler.files[0].setCount, 1);
    }));
    return setId;
  }

  // These modules end before the peers do, so they are taken off first.
  ~DeltaPair() {
    offering.RemovePlugin(&offeringDelta);
    requesting.RemovePlugin(&requestingDelta);
  }

  DirectoryDeltaTransfer offeringDelta;
  DirectoryDeltaTransfer requestingDelta;
  TempFolder offeringFolder;
  TempFolder requestingFolder;
};

std::vector<std::string> Names(const RecordingFileHandler& handler) {
  std::vector<std::string> names;
  for (const ReceivedFile& file : handler.files) names.push_back(file.filename);
  return names;
}

TEST(DirectoryDeltaTransferTest, FetchesWhatIsMissingOrChangedAndThenNothing) {
  DeltaPair pair;
  std::string big(3 << 20, 'a');
  for (size_t index = 0; index < big.size(); index += 7) big[index] = 'b';
  pair.offeringFolder.Write("offered/maps/big.bin", big);
  pair.offeringFolder.Write("offered/maps/empty.txt", "");
  pair.offeringFolder.Write("offered/maps/changed.txt", "new!");
  pair.offeringFolder.Write("offered/maps/sub/same.txt", "same");
  pair.offeringFolder.Write("offered/maps/vanished.txt", "soon gone");
  pair.offeringFolder.Write("offered/other/elsewhere.txt", "not asked for");
  pair.requestingFolder.Write("held/out/changed.txt", "old!");
  pair.requestingFolder.Write("held/out/sub/same.txt", "same");
  pair.offeringDelta.OfferSubdirectory("maps");
  pair.offeringDelta.OfferSubdirectory("other");
  EXPECT_EQ(pair.offeringDelta.GetOfferedFileCount(), 6u);
  std::filesystem::remove(pair.offeringFolder.Path() / "offered/maps/vanished.txt");

  RecordingFileHandler first;
  pair.Fetch(first);
  const std::string out = (pair.requestingFolder.Path() / "held/out/").string();
  EXPECT_THAT(Names(first),
              UnorderedElementsAre(out + "big.bin", out + "empty.txt", out + "changed.txt"));
  EXPECT_EQ(first.files[0].setCount, 3u);
  EXPECT_EQ(pair.requestingFolder.Read("held/out/big.bin"), big);
  EXPECT_EQ(pair.requestingFolder.Read("held/out/changed.txt"), "new!");
  EXPECT_TRUE(
      std::filesystem::is_regular_file(pair.requestingFolder.Path() / "held/out/empty.txt"));
  EXPECT_EQ(pair.requestingFolder.Read("held/out/sub/same.txt"), "same");
  EXPECT_FALSE(pair.requestingFolder.Has("held/out/elsewhere.txt"));

  RecordingFileHandler second;
  pair.Fetch(second);
  ASSERT_EQ(second.files.size(), 1u);
  EXPECT_EQ(second.files[0].filename, "");
  EXPECT_EQ(second.files[0].setCount, 0u);
  EXPECT_EQ(second.files[0].setTotalFinalLength, 0u);
}

TEST(DirectoryDeltaTransferTest, ComparesByTheOfferedDigestAndSendsTheCurrentBytes) {
  DeltaPair pair;
  pair.offeringFolder.Write("offered/maps/a.txt", "v1");
  pair.offeringDelta.OfferSubdirectory("maps");
  pair.offeringFolder.Write("offered/maps/a.txt", "v2");
  // The requester holds the offered version already, so nothing moves.
  pair.requestingFolder.Write("held/out/a.txt", "v1");
  RecordingFileHandler handler;
  pair.Fetch(handler);
  EXPECT_EQ(handler.files[0].setCount, 0u);

  pair.requestingFolder.Write("held/out/a.txt", "v0");
  RecordingFileHandler again;
  pair.Fetch(again);
  ASSERT_EQ(again.files.size(), 1u);
  EXPECT_EQ(pair.requestingFolder.Read("held/out/a.txt"), "v2");
}

TEST(DirectoryDeltaTransferTest, RefusesRequestsItCannotMake) {
  DeltaPair pair;
  RecordingFileHandler handler;
  EXPECT_EQ(
      pair.requestingDelta.RequestSubdirectory("maps", "out", true, MakePlayerID("127.0.0.1", 1),
                                               &handler, PacketPriority::High, 0),
      DirectoryDeltaTransfer::kNoSetId);
  const std::string longName(600, 'n');
  EXPECT_EQ(
      pair.requestingDelta.RequestSubdirectory("maps", longName.c_str(), true, pair.OfferingId(),
                                               &handler, PacketPriority::High, 0),
      DirectoryDeltaTransfer::kNoSetId);
  DirectoryDeltaTransfer detached;
  EXPECT_EQ(detached.RequestSubdirectory("maps", "out", false, pair.OfferingId(), &handler,
                                         PacketPriority::High, 0),
            DirectoryDeltaTransfer::kNoSetId);
  EXPECT_EQ(pair.requestingFiles.ReceiverCount(), 0u);
}

TEST(DirectoryDeltaTransferTest, IgnoresARequestCutShort) {
  DeltaPair pair;
  pair.offeringFolder.Write("offered/maps/a.txt", "a");
  pair.offeringDelta.OfferSubdirectory("maps");
  RecordingFileHandler handler;
  const uint16_t setId = pair.requestingFiles.PrepareReceive(&handler, false, pair.OfferingId());
  FileList held;
  held.AddEntry("out/b.txt", Sha1Of(std::vector<uint8_t>{'b'}).data(), 20, 1, 0);
  net::BitStream request;
  WriteFields(request, ID_DIRECTORY_DELTA_REQUEST, setId, CompressedText{"maps", 256},
              CompressedText{"out", 256});
  held.Serialize(&request);

  for (int bits = 1; bits <= request.numberOfBitsUsed; ++bits) {
    PacketPtr packet(NewPacket(static_cast<uint32_t>(BitsToBytes(bits))));
    std::copy_n(request.buffer, BitsToBytes(bits), packet->bytes);
    packet->bitLength = static_cast<uint32_t>(bits);
    packet->senderId = pair.RequestingId();
    EXPECT_EQ(pair.offeringDelta.OnReceive(&pair.offering, packet.get()),
              PluginReceiveResult::StopAndFree);
  }
  // The sets go out in order, so one for a cut request would have arrived before the whole one's.
  ASSERT_TRUE(pair.PumpUntil([&] { return pair.requestingFiles.ReceiverCount() == 0; }));
  ASSERT_EQ(handler.files.size(), 1u);
  EXPECT_EQ(handler.files[0].filename, "maps/a.txt");
  EXPECT_EQ(handler.files[0].data, std::vector<uint8_t>{'a'});
}

TEST(DDTCallbackTest, NamesWhatItWroteAndOnlyThat) {
  TempFolder folder;
  // Each process runs one test, so moving it into the folder affects no other.
  std::filesystem::current_path(folder.Path());
  folder.Write("out/taken/occupied.txt", "a directory stands here");
  const std::string longName = "maps/" + std::string(1100, 'n');
  struct Case {
    std::string directory;
    const char* name;
    const char* data;
    std::string written;
    // Progress names the path that a file would be written to.
    std::string progress;
  };
  for (const Case& test : std::vector<Case>{
           {"", "maps/x.txt", "x", "./x.txt", "./x.txt"},
           {"out/", "maps/sub/y.txt", "y", "out/sub/y.txt", "out/sub/y.txt"},
           {"out/", "maps/empty.txt", nullptr, "out/empty.txt", "out/empty.txt"},
           {"out/", "maps/", "z", "", ""},
           {"out/", "maps", "z", "", ""},
           {"out/", nullptr, nullptr, "", ""},
           {"out/", "maps/taken", "t", "", "out/taken"},
           {"out/", "maps/..\\up.txt", "u", "", ""},
           {"out/", longName.c_str(), "l", "", ""},
       }) {
    RecordingFileHandler handler;
    DDTCallback callback(5, test.directory, &handler);
    const uint32_t length = test.data != nullptr ? 1 : 0;
    callback.OnFileReceived(0, test.name, reinterpret_cast<const uint8_t*>(test.data), length,
                            length, 0, 1, 1, 1, 0);
    callback.OnDownloadProgress(0, test.name, 1, 1, 0, 1, 1, 1, 0, 1, 2, 1);
    ASSERT_EQ(handler.files.size(), 1u);
    EXPECT_EQ(handler.files[0].filename, test.written) << test.name;
    ASSERT_EQ(handler.progress.size(), 1u);
    EXPECT_EQ(handler.progress[0].filename, test.progress) << test.name;
    if (!test.written.empty()) {
      EXPECT_EQ(folder.Read(test.written), test.data != nullptr ? test.data : "") << test.name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "up.txt"));
  // Without a handler, files are still written.
  DDTCallback silent(5, "out/", nullptr);
  silent.OnFileReceived(0, "maps/quiet.txt", reinterpret_cast<const uint8_t*>("q"), 1, 1, 0, 1, 1,
                        1, 0);
  EXPECT_EQ(folder.Read("out/quiet.txt"), "q");
}

TEST(DirectoryDeltaTransferTest, WritesNoArrivingNameOutsideTheOutputDirectory) {
  // The offering side here is hostile: it answers the request with a set of its own making.
  DirectoryDeltaTransfer requestingDelta;  // Outlives the peer that it is attached to.
  PeerPair pair;
  pair.requesting.AddPlugin(&requestingDelta);
  requestingDelta.SetTransferPlugin(&pair.requestingFiles);
  TempFolder folder;
  requestingDelta.SetRootDirectory((folder.Path() / "held").c_str());

  RecordingFileHandler handler;
  const uint16_t setId = requestingDelta.RequestSubdirectory("maps", "out", true, pair.OfferingId(),
                                                             &handler, PacketPriority::High, 0);
  uint16_t requestedSetId = DirectoryDeltaTransfer::kNoSetId;
  ASSERT_TRUE(WaitUntil([&] {
    pair.PumpBoth([&](NetPeer& peer, const Packet& packet) {
      if (&peer != &pair.offering || packet.bytes[0] != ID_DIRECTORY_DELTA_REQUEST) return;
      MessageReader reader(packet.bytes, packet.bitLength);
      reader.Read<uint8_t>();
      requestedSetId = reader.Read<uint16_t>();
    });
    return requestedSetId != DirectoryDeltaTransfer::kNoSetId;
  }));
  EXPECT_EQ(requestedSetId, setId);

  FileList hostile;
  const uint8_t bytes[] = {'x'};
  for (const char* name : {"maps/../../escaped.txt", "maps/sub\\..\\..\\escaped.txt", "maps",
                           "maps/fine.txt", "maps/..hidden", "maps/ok/deep.txt"}) {
    hostile.AddEntry(name, bytes, 1, 1, 0);
  }
  pair.offeringFiles.Send(&hostile, &pair.offering, pair.RequestingId(), setId,
                          PacketPriority::High, 0, true);
  ASSERT_TRUE(pair.PumpUntil([&] { return handler.files.size() == 6; }));

  const std::string out = (folder.Path() / "held/out/").string();
  EXPECT_THAT(Names(handler), ElementsAre("", "", "", out + "fine.txt", "", out + "ok/deep.txt"));
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
    if (entry.is_regular_file()) written.push_back(entry.path().string());
  }
  EXPECT_THAT(written, UnorderedElementsAre(out + "fine.txt", out + "ok/deep.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder.Path().parent_path() / "escaped.txt"));
}

}  // namespace
