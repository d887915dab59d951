// Sets of files between two real peers, and hand-made messages from a linked system.
#include "net_extensions/files/file_list_transfer.h"

#include <gmock/gmock.h>

#include <numeric>

#include "net/wire/message_writer.h"
#include "net/wire/string_compressor.h"
#include "net_extensions/files/file_list.h"
#include "tests/net_extensions/files/peer_pair.h"

namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<uint8_t>;

FileList ThreeFiles() {
  // Many parts of few distinct values, so that the code has something to gain.
  Bytes big(1 << 20);
  for (size_t index = 0; index < big.size(); ++index) big[index] = "abcab"[index % 5];
  const Bytes small = {'h', 'e', 'l', 'l', 'o'};
  FileList list;
  list.AddEntry("big.bin", big.data(), static_cast<uint32_t>(big.size()),
                static_cast<uint32_t>(big.size()), 1);
  list.AddEntry("dir/empty.txt", nullptr, 0, 0, 2);
  list.AddEntry("small.txt", small.data(), 5, 5, 3);
  return list;
}

class FileListTransferSetTest : public ::testing::TestWithParam<bool> {};

TEST_P(FileListTransferSetTest, DeliversEveryFileOfASetInOrder) {
  const bool isCompressed = GetParam();
  PeerPair pair;
  pair.requesting.SetSplitProgressInterval(50);
  RecordingFileHandler handler;
  const uint16_t setId = pair.requestingFiles.PrepareReceive(&handler, false, pair.OfferingId());
  ASSERT_EQ(setId, 0);
  const FileList list = ThreeFiles();
  pair.offeringFiles.Send(&list, &pair.offering, pair.RequestingId(), setId, PacketPriority::Medium,
                          3, isCompressed);
  ASSERT_TRUE(pair.PumpUntil([&] { return handler.files.size() == 3; }));

  const uint32_t total = (1 << 20) + 5;
  for (uint32_t index = 0; index < 3; ++index) {
    const ReceivedFile& file = handler.files[index];
    const FileListEntry& sent = list.fileList[index];
    EXPECT_EQ(file.fileIndex, index);
    EXPECT_EQ(file.filename, sent.filename);
    EXPECT_EQ(file.data, sent.data);
    EXPECT_EQ(file.finalLength, sent.dataLength);
    EXPECT_EQ(file.context, sent.context);
    EXPECT_EQ(file.setId, setId);
    EXPECT_EQ(file.setCount, 3u);
    EXPECT_EQ(file.setTotalFinalLength, total);
    if (isCompressed) {
      EXPECT_LT(file.setTotalTransmittedLength, total / 2);
    } else {
      EXPECT_EQ(file.setTotalTransmittedLength, total);
      EXPECT_EQ(file.transmittedLength, sent.dataLength);
    }
  }
  EXPECT_TRUE(handler.files[1].hasName);
  // The big file came in parts. Reports start only once its first part is in, which on a busy
  // machine may be late, so how many come is not fixed; the ones that come name the file.
  for (const RecordingFileHandler::Progress& report : handler.progress) {
    EXPECT_EQ(report.filename, "big.bin");
    EXPECT_EQ(report.partsReceived % 50, 0u);
    EXPECT_LT(report.partsReceived, report.partsTotal);
  }
  // The last file ends the set.
  EXPECT_EQ(pair.requestingFiles.ReceiverCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(PlainAndCoded, FileListTransferSetTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Coded" : "Plain"; });

TEST(FileListTransferTest, AnEmptySetGivesOneCallAndKeepsTheReceiver) {
  PeerPair pair;
  RecordingFileHandler handler;
  const uint16_t setId = pair.requestingFiles.PrepareReceive(&handler, false, pair.OfferingId());
  const FileList empty;
  net::BitStream header;
  // The header alone: id, set id and a zero bit.
  WriteFields(header, ID_FILE_SET_HEADER, setId, false);
  EXPECT_EQ(header.numberOfBitsUsed, 25);
  pair.offeringFiles.Send(&empty, &pair.offering, pair.RequestingId(), setId, PacketPriority::High,
                          0, true);
  ASSERT_TRUE(pair.PumpUntil([&] { return handler.files.size() == 1; }));
  EXPECT_FALSE(handler.files[0].hasName);
  EXPECT_EQ(handler.files[0].setCount, 0u);
  EXPECT_EQ(handler.files[0].setId, setId);
  EXPECT_EQ(pair.requestingFiles.ReceiverCount(), 1u);
}

TEST(FileListTransferTest, HandsOutSetIdsInACycleAndEndsOwnedHandlers) {
  PeerPair pair;
  FileListTransfer& transfer = pair.requestingFiles;
  int destroyed = 0;
  auto refused = std::make_unique<RecordingFileHandler>(&destroyed);
  EXPECT_EQ(transfer.PrepareReceive(refused.get(), true, MakePlayerID("127.0.0.1", 1)),
            FileListTransfer::kNoSetId);
  refused.reset();  // Not taken: the caller still owns it.
  EXPECT_EQ(destroyed, 1);

  RecordingFileHandler kept;
  EXPECT_EQ(transfer.PrepareReceive(new RecordingFileHandler(&destroyed), true, pair.OfferingId()),
            0);
  for (uint32_t expected = 1; expected < 0xFFFF; ++expected) {
    ASSERT_EQ(transfer.PrepareReceive(&kept, false, pair.OfferingId()), expected);
  }
  EXPECT_EQ(destroyed, 1);
  // The id comes round again, and the receiver still under it ends with its handler.
  EXPECT_EQ(transfer.PrepareReceive(new RecordingFileHandler(&destroyed), true, pair.OfferingId()),
            0);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(transfer.ReceiverCount(), 0xFFFFu);

  // A closed connection, reported from the network thread, ends its sets at the next update.
  transfer.OnConnectionClosed(&pair.requesting, pair.OfferingId());
  EXPECT_EQ(transfer.ReceiverCount(), 0xFFFFu);
  transfer.Update(&pair.requesting);
  EXPECT_EQ(transfer.ReceiverCount(), 0u);
  EXPECT_EQ(destroyed, 3);
}

// Messages made by hand, as a linked system could send them.
class FileListTransferInputTest : public ::testing::Test {
 protected:
  PluginReceiveResult Deliver(const net::BitStream& message, PlayerID sender) {
    PacketPtr packet(NewPacket(static_cast<uint32_t>(message.BytesUsed())));
    std::ranges::copy(message.Bytes(), packet->bytes);
    packet->bitLength = static_cast<uint32_t>(message.numberOfBitsUsed);
    packet->senderId = sender;
    return pair.requestingFiles.OnReceive(&pair.requesting, packet.get());
  }
  PluginReceiveResult Deliver(const net::BitStream& message) {
    return Deliver(message, pair.OfferingId());
  }

  static net::BitStream Header(uint16_t setId, uint32_t count, bool isCut = false) {
    net::BitStream header;
    WriteFields(header, ID_FILE_SET_HEADER, setId, true, false, Compressed(count));
    if (!isCut) header.WriteCompressed(uint32_t{100});
    return header;
  }

  static net::BitStream File(uint16_t setId, uint32_t index, std::string_view data,
                             uint32_t dataLength) {
    net::BitStream file;
    WriteFields(file, ID_FILE_SET_FILE, uint8_t{5}, setId, Compressed(index),
                Compressed(dataLength));
    StringCompressor::Reference()->EncodeToStream("f.txt", 512, file);
    file.WriteBytes(data);
    return file;
  }

  PeerPair pair;
  RecordingFileHandler handler;
  const uint16_t setId = pair.requestingFiles.PrepareReceive(&handler, false, pair.OfferingId());
};

TEST_F(FileListTransferInputTest, DropsFilesThatNoAcceptedHeaderAnnounced) {
  EXPECT_EQ(Deliver(File(setId, 0, "abc", 3)), PluginReceiveResult::StopAndFree);
  EXPECT_EQ(Deliver(Header(setId, 2, /*isCut=*/true)), PluginReceiveResult::StopAndFree);
  Deliver(File(setId, 0, "abc", 3));
  // Only the system that the set is expected from is heard.
  Deliver(Header(setId, 2), MakePlayerID("127.0.0.1", 9));
  Deliver(File(setId, 0, "abc", 3));
  EXPECT_TRUE(handler.files.empty());

  Deliver(Header(setId, 2));
  Deliver(File(setId, 2, "abc", 3));           // Past the set's count.
  Deliver(File(setId, 0, "abc", 4));           // Longer than the message.
  Deliver(File(setId, 0, "abc", 0x7FFFFFFF));  // Nothing is allocated for it.
  Deliver(File(setId + 1, 0, "abc", 3));       // No such set.
  EXPECT_TRUE(handler.files.empty());
  Deliver(File(setId, 1, "abc", 3));
  ASSERT_EQ(handler.files.size(), 1u);
  EXPECT_EQ(handler.files[0].data, (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(handler.files[0].context, 5);
  EXPECT_EQ(pair.requestingFiles.ReceiverCount(), 0u);
}

// Ends every set from within its own call, as an application may.
class ClearingHandler : public RecordingFileHandler {
 public:
  ClearingHandler(FileListTransfer& transfer, int* destroyed)
      : RecordingFileHandler(destroyed), transfer_(transfer) {}
  void OnFileReceived(uint32_t fileIndex, const char* filename, const uint8_t* data,
                      uint32_t transmittedLength, uint32_t finalLength, uint16_t setId,
                      uint32_t setCount, uint32_t setTotalTransmittedLength,
                      uint32_t setTotalFinalLength, uint8_t context) override {
    RecordingFileHandler::OnFileReceived(fileIndex, filename, data, transmittedLength, finalLength,
                                         setId, setCount, setTotalTransmittedLength,
                                         setTotalFinalLength, context);
    transfer_.Clear();
  }

 private:
  FileListTransfer& transfer_;
};

TEST_F(FileListTransferInputTest, SurvivesAHandlerThatEndsItsOwnSet) {
  int destroyed = 0;
  auto* const clearing = new ClearingHandler(pair.requestingFiles, &destroyed);
  const uint16_t owned = pair.requestingFiles.PrepareReceive(clearing, true, pair.OfferingId());
  Deliver(Header(owned, 2));
  Deliver(File(owned, 0, "abc", 3));
  EXPECT_EQ(destroyed, 1);  // Once its call had returned.
  EXPECT_EQ(pair.requestingFiles.ReceiverCount(), 0u);
  Deliver(File(owned, 1, "abc", 3));
}

TEST_F(FileListTransferInputTest, DropsCodedDataThatDecodesShort) {
  HuffmanEncodingTree::Frequencies frequencies{};
  frequencies['a'] = 10;
  net::BitStream header;
  WriteFields(header, ID_FILE_SET_HEADER, setId, true, true);
  for (const uint32_t frequency : frequencies) header.WriteCompressed(frequency);
  WriteFields(header, Compressed(uint32_t{1}), Compressed(uint32_t{4}), Compressed(uint32_t{1}));
  Deliver(header);

  const HuffmanEncodingTree tree(frequencies);
  net::BitStream code;
  tree.EncodeBytes(Bytes{'a', 'a', 'a'}, code);
  const auto coded = [&](uint32_t dataLength) {
    net::BitStream file;
    WriteFields(file, ID_FILE_SET_FILE, uint8_t{0}, setId, Compressed(uint32_t{0}),
                Compressed(dataLength), Compressed(static_cast<uint32_t>(code.numberOfBitsUsed)));
    StringCompressor::Reference()->EncodeToStream("a.txt", 512, file);
    net::BitStream bits(code);
    file.AppendAllFrom(bits);
    return file;
  };
  Deliver(coded(4));
  EXPECT_TRUE(handler.files.empty());
  EXPECT_EQ(pair.requestingFiles.ReceiverCount(), 1u);
  Deliver(coded(3));
  ASSERT_EQ(handler.files.size(), 1u);
  EXPECT_EQ(handler.files[0].data, (Bytes{'a', 'a', 'a'}));
  EXPECT_EQ(handler.files[0].transmittedLength, static_cast<uint32_t>(code.BytesUsed()));
}

TEST_F(FileListTransferInputTest, TakesOnlyProgressOfFiles) {
  Deliver(Header(setId, 1));
  const auto progress = [&](uint8_t innerId) {
    net::BitStream notice;
    WriteFields(notice, ID_SPLIT_PROGRESS, uint32_t{4}, uint32_t{9}, uint32_t{500});
    net::BitStream inner = File(setId, 0, "", 1000);
    inner.buffer[0] = innerId;
    notice.AppendAllFrom(inner);
    return notice;
  };
  EXPECT_EQ(Deliver(progress(ID_RPC_CALL)), PluginReceiveResult::ContinueProcessing);
  EXPECT_TRUE(handler.progress.empty());
  EXPECT_EQ(Deliver(progress(ID_FILE_SET_FILE)), PluginReceiveResult::StopAndFree);
  ASSERT_EQ(handler.progress.size(), 1u);
  EXPECT_EQ(handler.progress[0].filename, "f.txt");
  EXPECT_EQ(handler.progress[0].partsReceived, 4u);
  EXPECT_EQ(handler.progress[0].partsTotal, 9u);

  // After the sender is gone, its sets hear nothing more.
  net::BitStream notice;
  notice.Write(ID_DISCONNECT_NOTICE);
  EXPECT_EQ(Deliver(notice), PluginReceiveResult::ContinueProcessing);
  Deliver(File(setId, 0, "x", 1));
  EXPECT_TRUE(handler.files.empty());
  EXPECT_EQ(pair.requestingFiles.ReceiverCount(), 0u);
}

}  // namespace
