// The network modules that an application attaches to a peer, each handed a sequence of what its
// peers send it. The first byte chooses the module; every step after it names the sender (one of
// three connected systems, or a stranger) and carries one message, which goes through the modules
// as the peer hands packets up: in order, until one takes it. The peer is a real one that never
// starts: it reports the three systems as connected and keeps what the modules send, so nothing
// leaves the process and every run is the same. The one exception is the telnet console, which is
// served over a real TCP connection on loopback to a console that lives as long as the process;
// each run brings a new connection, which the console forgets once it has closed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/file_descriptor.h"
#include "base/resolver.h"
#include "fuzz/support/fresh_folder.h"
#include "fuzz/support/fuzz_input.h"
#include "net/delivery/internal_packet.h"
#include "net/peer/net_peer.h"
#include "net/peer/packet.h"
#include "net/wire/bit_stream.h"
#include "net/wire/message_ids.h"
#include "net_extensions/console/command_parser_interface.h"
#include "net_extensions/console/console_server.h"
#include "net_extensions/console/log_command_parser.h"
#include "net_extensions/console/peer_command_parser.h"
#include "net_extensions/console/peer_transport.h"
#include "net_extensions/console/telnet_transport.h"
#include "net_extensions/console/transport_interface.h"
#include "net_extensions/database/lightweight_database_server.h"
#include "net_extensions/database/table.h"
#include "net_extensions/database/table_serializer.h"
#include "net_extensions/files/directory_delta_transfer.h"
#include "net_extensions/files/file_list_transfer.h"
#include "net_extensions/logging/packet_console_logger.h"
#include "net_extensions/logging/packet_file_logger.h"
#include "net_extensions/logging/packet_logger.h"
#include "net_extensions/replica/network_id_generator.h"
#include "net_extensions/replica/replica_manager.h"
#include "net_extensions/topology/connection_graph.h"
#include "net_extensions/topology/fully_connected_mesh.h"
#include "net_extensions/topology/nat_punchthrough.h"
#include "net_extensions/topology/router.h"
#include "support/net/free_port.h"

namespace {

constexpr int kSystemCount = 3;
// What the peer keeps of what is sent, so that a long run does not grow without end.
constexpr size_t kMaxKeptSends = 64;

PlayerID System(int index) {
  PlayerID system;
  system.binaryAddress = htonl(0x7F000002 + index);
  system.port = static_cast<uint16_t>(7001 + index);
  return system;
}

// Ends the run as a finding.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Time moves only when a step says so.
int64_t g_nowUs = 1'000'000;

// A peer that is never started, and that plays a host with three links.
class StandInPeer final : public NetPeer {
 public:
  std::vector<PluginInterface*> modules;
  std::deque<std::vector<uint8_t>> sent;
  std::deque<Packet*> requeued;

  ~StandInPeer() override {
    for (Packet* packet : requeued) DeletePacket(packet);
  }

  static int IndexOf(PlayerID address) {
    for (int index = 0; index < kSystemCount; ++index) {
      if (System(index) == address) return index;
    }
    return -1;
  }

  bool Initialize(uint16_t, uint16_t, int, const char*) override { return false; }
  bool InitializeSecurity(const char*, const char*, const char*, const char*) override {
    return false;
  }
  bool Connect(const char*, uint16_t, const char*, int) override { return true; }
  void Disconnect(uint32_t, uint8_t) override {}
  bool IsActive() const override { return true; }
  bool GetConnectionList(PlayerID* out, uint16_t* inOutCount) const override {
    if (out) {
      for (int index = 0; index < std::min<int>(*inOutCount, kSystemCount); ++index) {
        out[index] = System(index);
      }
    }
    *inOutCount = kSystemCount;
    return true;
  }
  bool SendBytes(const char* data, int byteLength, PacketPriority, PacketReliability, char,
                 PlayerID, bool) override {
    if (!data || byteLength <= 0) return false;
    Keep({reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(byteLength)});
    return true;
  }
  bool SendStream(const net::BitStream* stream, PacketPriority priority,
                  PacketReliability reliability, char channel, PlayerID target,
                  bool broadcast) override {
    return stream &&
           SendBytes(reinterpret_cast<const char*>(stream->Bytes().data()), stream->BytesUsed(),
                     priority, reliability, channel, target, broadcast);
  }
  bool SendRpc(const char*, const char*, uint32_t, PacketPriority, PacketReliability, char,
               PlayerID, bool, bool, NetworkObjectId, net::BitStream*) override {
    return true;
  }
  bool SendRpcStream(const char*, const net::BitStream*, PacketPriority, PacketReliability, char,
                     PlayerID, bool, bool, NetworkObjectId, net::BitStream*) override {
    return true;
  }
  void CloseConnection(PlayerID, bool, uint8_t) override {}
  int GetIndexFromPlayerID(PlayerID address) const override { return IndexOf(address); }
  PlayerID GetPlayerIDFromIndex(int index) const override {
    return index >= 0 && index < kSystemCount ? System(index) : UNASSIGNED_PLAYER_ID;
  }
  void Ping(PlayerID) override {}
  void Ping(const char*, uint16_t, bool) override {}
  void IPToPlayerID(const char* host, uint16_t port, PlayerID* out) const override {
    // Dotted addresses only: no name is ever looked up.
    *out = UNASSIGNED_PLAYER_ID;
    if (!host) return;
    if (const std::optional<uint32_t> address = ParseDottedAddress(host)) {
      out->binaryAddress = *address;
      out->port = port;
    }
  }
  void AdvertiseSystem(const char*, uint16_t, const char*, int) override {}
  PlayerID GetInternalID() const override { return System(kSystemCount); }
  PlayerID GetExternalID(PlayerID) const override { return System(kSystemCount); }
  void RequeuePacket(Packet* packet, bool atFront) override {
    if (atFront) {
      requeued.push_front(packet);
    } else {
      requeued.push_back(packet);
    }
  }
  void FreePacket(Packet* packet) override { DeletePacket(packet); }

  // As `PopPacket` hands a packet up: each module in turn until one takes it.
  void Deliver(Packet* packet) {
    for (PluginInterface* module : modules) {
      switch (module->OnReceive(this, packet)) {
        case PluginReceiveResult::StopAndFree:
          DeletePacket(packet);
          return;
        case PluginReceiveResult::StopKeep:
          return;
        case PluginReceiveResult::ContinueProcessing:
          break;
      }
    }
    DeletePacket(packet);
  }

  // Once before each message, and for whatever the modules queued for themselves.
  void Pump() {
    for (PluginInterface* module : modules) module->Update(this);
    for (int left = 16; left > 0 && !requeued.empty(); --left) {
      Packet* packet = requeued.front();
      requeued.pop_front();
      Deliver(packet);
    }
  }

 private:
  void Keep(std::span<const uint8_t> bytes) {
    if (sent.size() == kMaxKeptSends) sent.pop_front();
    sent.emplace_back(bytes.begin(), bytes.end());
  }
};

Packet* PacketOf(PlayerID sender, std::span<const uint8_t> bytes) {
  Packet* packet = NewPacket(static_cast<uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), packet->bytes);
  packet->senderId = sender;
  packet->slotIndex = static_cast<uint16_t>(std::max(StandInPeer::IndexOf(sender), 0));
  packet->bitLength = static_cast<uint32_t>(8 * bytes.size());
  return packet;
}

// Step byte: the low two bits name the sender, the next bit asks for the modules' update first,
// and the rest move the clock on in steps of 10 milliseconds.
PlayerID SenderOf(uint8_t step) {
  const int index = step & 0x3;
  return index < kSystemCount ? System(index) : UNASSIGNED_PLAYER_ID;
}

void RunMessages(StandInPeer& peer, FuzzInput& input) {
  while (!input.IsDone()) {
    const uint8_t step = input.TakeByte();
    g_nowUs += (step >> 3) * 10'000;
    if (step & 0x4) peer.Pump();
    const std::span<const uint8_t> message = input.TakeMessage();
    if (!message.empty()) peer.Deliver(PacketOf(SenderOf(step), message));
  }
  peer.Pump();
}

// The connection graph, the mesh that follows its notices and the router that uses its graph.
void Topology(FuzzInput& input) {
  StandInPeer peer;
  ConnectionGraph graph;
  graph.SetPassword(input.TakeBool() ? "graph" : nullptr);
  graph.SetAutoLink(input.TakeBool());
  FullyConnectedMesh mesh;
  mesh.Configure("mesh");
  Router router;
  router.SetLinkGraph(graph.GetLinkGraph());
  router.SetFilterByType(input.TakeBool());
  router.AllowMessageType(ID_REMOTE_PLAYER_KNOWN + 1);
  peer.modules = {&graph, &mesh, &router};
  for (PluginInterface* module : peer.modules) module->OnPluginAdded(&peer);
  RunMessages(peer, input);
  for (PluginInterface* module : peer.modules) module->OnPeerStopping(&peer);
}

void Punchthrough(FuzzInput& input) {
  StandInPeer peer;
  NatPunchthrough punch;
  punch.EnableFacilitation(input.TakeBool());
  peer.modules = {&punch};
  punch.OnPluginAdded(&peer);
  // An attempt of this system's own, through the first system, so that answers have one to find.
  punch.RequestPunch(System(1), "key", 3, System(0));
  RunMessages(peer, input);
}

void Database(FuzzInput& input) {
  StandInPeer peer;
  LightweightDatabaseServer server;
  const uint8_t flags = input.TakeByte();
  const auto flag = [flags](int bit) { return (flags >> bit & 1) != 0; };
  server.AddTable("open", true, true, true, "", "", "", flag(0), flag(1), flag(2), flag(3),
                  flag(4));
  server.AddTable("locked", true, true, true, "q", "u", "r", flag(5), flag(6), true, true, flag(7));
  peer.modules = {&server};
  server.OnPluginAdded(&peer);
  RunMessages(peer, input);

  // A table as the serializer stores it: what it reads, it writes again as it reads it back.
  DataStructures::Table table;
  if (!TableSerializer::ReadTable(input.TakeRest(), table)) return;
  net::BitStream written;
  TableSerializer::WriteTable(table, written);
  DataStructures::Table again;
  net::BitStream rewritten;
  if (!TableSerializer::ReadTable(written.Bytes(), again)) Fail("a written table does not read");
  TableSerializer::WriteTable(again, rewritten);
  if (!std::ranges::equal(written.Bytes(), rewritten.Bytes())) {
    Fail("a table reads back as another");
  }
}

// A mirrored object that reads what its peers send and may take itself away meanwhile.
class MirroredObject final : public Replica {
 public:
  explicit MirroredObject(ReplicaManager& manager) : manager_(manager) {}

  bool IsNetworkIDAuthority() const override { return true; }

  ReplicaResult WriteConstruction(NetTime, PlayerID, net::BitStream* out,
                                  bool* includeTimestamp) override {
    out->Write(uint8_t{1});
    *includeTimestamp = true;
    return REPLICA_PROCESSED;
  }
  ReplicaResult WriteDestruction(net::BitStream* out, PlayerID) override {
    out->Write(uint8_t{2});
    return REPLICA_PROCESSED;
  }
  ReplicaResult ReadDestruction(net::BitStream* in, PlayerID) override { return Read(in); }
  ReplicaResult WriteScopeChange(bool inScope, net::BitStream* out, NetTime, PlayerID) override {
    out->Write(inScope);
    return REPLICA_PROCESSED;
  }
  ReplicaResult ReadScopeChange(net::BitStream* in, PlayerID) override { return Read(in); }
  ReplicaResult SerializeState(bool* includeTimestamp, net::BitStream* out, NetTime,
                               PacketPriority*, PacketReliability*, NetTime, PlayerID) override {
    out->Write(uint32_t{0x12345678});
    *includeTimestamp = false;
    return REPLICA_PROCESSED;
  }
  ReplicaResult DeserializeState(net::BitStream* in, NetTime, NetTime, PlayerID) override {
    return Read(in);
  }

 private:
  // The first byte chooses what the object does: 1 leaves the manager, 2 asks for its state to be
  // sent, and the low bits of the rest give the result.
  ReplicaResult Read(net::BitStream* in) {
    uint8_t what = 0;
    if (!in->Read(what)) return REPLICA_CANCEL_PROCESS;
    if (what == 1) manager_.UnregisterReplica(this);
    if (what == 2) manager_.SignalSerializeNeeded(this, UNASSIGNED_PLAYER_ID, true);
    return static_cast<ReplicaResult>(what % 3);
  }

  ReplicaManager& manager_;
};

struct Mirrors {
  std::vector<std::unique_ptr<MirroredObject>> objects;
};
Mirrors* g_mirrors = nullptr;

ReplicaResult ConstructMirror(net::BitStream* in, NetTime, NetworkObjectId id, PlayerID,
                              ReplicaManager* manager) {
  uint8_t kind = 0;
  if (!in->Read(kind) || kind == 0) return REPLICA_CANCEL_PROCESS;
  auto object = std::make_unique<MirroredObject>(*manager);
  object->SetNetworkObjectId(id);
  manager->RegisterReplica(object.get());
  manager->AllowReplicaOperations(object.get(), kind);
  g_mirrors->objects.push_back(std::move(object));
  return REPLICA_PROCESSED;
}

ReplicaResult SendDownloadComplete(net::BitStream* out, NetTime, PlayerID, ReplicaManager*) {
  out->Write(uint8_t{7});
  return REPLICA_PROCESSED;
}

ReplicaResult ReceiveDownloadComplete(net::BitStream* in, PlayerID, ReplicaManager*) {
  uint8_t value = 0;
  return in->Read(value) ? REPLICA_PROCESSED : REPLICA_CANCEL_PROCESS;
}

void Replicas(FuzzInput& input) {
  StandInPeer peer;
  Mirrors mirrors;
  g_mirrors = &mirrors;
  {
    ReplicaManager manager;
    peer.modules = {&manager};
    manager.OnPluginAdded(&peer);
    manager.SetAutoAddNewConnections(input.TakeBool());
    manager.SetAutoConstructForNewParticipants(input.TakeBool());
    manager.SetDefaultScope(input.TakeBool());
    manager.SetReceiveConstructionHandler(ConstructMirror);
    manager.SetDownloadCompleteHandlers(SendDownloadComplete, ReceiveDownloadComplete);
    manager.SetObjectLookup(NetworkIDGenerator::FindObject);
    NetworkIDGenerator::SetExternalPlayerID(System(kSystemCount));
    manager.AddParticipant(System(0));
    // Objects of this system's own, under ids that messages can name.
    for (int index = 0; index < 2; ++index) {
      auto object = std::make_unique<MirroredObject>(manager);
      manager.RegisterReplica(object.get());
      manager.AllowReplicaOperations(object.get(), input.TakeByte());
      manager.Construct(object.get(), false, System(0), false);
      mirrors.objects.push_back(std::move(object));
    }
    RunMessages(peer, input);
    manager.Clear();
  }
  g_mirrors = nullptr;
}

// A peer names the files that a download writes; none may land outside the folder that the
// download was given, in the working folder of the run or below it.
void RequireNothingWrittenOutside(const std::filesystem::path& allowed) {
  const std::filesystem::path offered = "files/offered";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
    const std::filesystem::path path = entry.path().lexically_normal();
    const auto within = [&path](const std::filesystem::path& folder) {
      const auto [end, unused] =
          std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
      return end == folder.end();
    };
    if (path == "files" || within(offered) || within(allowed)) continue;
    Fail(("written outside its folder: " + path.string()).c_str());
  }
}

// Keeps nothing of the files that arrive.
class DroppedFiles final : public FileListTransferCBInterface {
 public:
  void OnFileReceived(uint32_t, const char*, const uint8_t*, uint32_t, uint32_t, uint16_t, uint32_t,
                      uint32_t, uint32_t, uint8_t) override {}
};

void Files(FuzzInput& input) {
  std::error_code ignored;
  std::filesystem::remove_all("files", ignored);
  std::filesystem::create_directories("files/offered/sub");
  std::filesystem::create_directories("files/received");
  std::ofstream("files/offered/sub/a.txt") << "some contents";
  StandInPeer peer;
  FileListTransfer transfer;
  DirectoryDeltaTransfer delta;
  delta.SetTransferPlugin(&transfer);
  delta.SetRootDirectory("files/offered/");
  delta.OfferSubdirectory("sub");
  peer.modules = {&transfer, &delta};
  transfer.OnPluginAdded(&peer);
  delta.OnPluginAdded(&peer);
  DroppedFiles dropped;
  // A plain download from the first system, and a directory delta from the second, which writes
  // what arrives below "files/received".
  transfer.PrepareReceive(&dropped, false, System(0));
  delta.RequestSubdirectory("sub", "files/received/", false, System(1), &dropped,
                            PacketPriority::High, 0);
  RunMessages(peer, input);
  RequireNothingWrittenOutside("files/received");
}

// Lines typed at a remote console, by the three systems.
class TypedLines final : public TransportInterface {
 public:
  explicit TypedLines(FuzzInput& input) : input_(input) {}

  bool Start(uint16_t, bool) override { return true; }
  void Shutdown() override {}
  void SendText(PlayerID, const char* format, ...) override {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatConsoleText(format, arguments);
    va_end(arguments);
  }
  void CloseConnection(PlayerID) override {}
  Packet* Receive() override {
    if (input_.IsDone() || lines_ == kLinesPerPass) {
      lines_ = 0;
      return nullptr;
    }
    ++lines_;
    const uint8_t step = input_.TakeByte();
    const std::span<const uint8_t> line = input_.TakeMessage();
    Packet* packet = NewPacket(static_cast<uint32_t>(line.size() + 1));
    std::copy(line.begin(), line.end(), packet->bytes);
    packet->bytes[line.size()] = 0;
    packet->byteLength = static_cast<uint32_t>(line.size());
    packet->senderId = SenderOf(step);
    if (step & 0x4) joined_ = packet->senderId;
    if (step & 0x8) left_ = packet->senderId;
    return packet;
  }
  void DeallocatePacket(Packet* packet) override { DeletePacket(packet); }
  PlayerID PollNewConnection() override { return std::exchange(joined_, UNASSIGNED_PLAYER_ID); }
  PlayerID PollLostConnection() override { return std::exchange(left_, UNASSIGNED_PLAYER_ID); }
  CommandParserInterface* GetOwnCommandParser() override { return nullptr; }

 private:
  static constexpr int kLinesPerPass = 4;
  FuzzInput& input_;
  int lines_ = 0;
  PlayerID joined_ = UNASSIGNED_PLAYER_ID;
  PlayerID left_ = UNASSIGNED_PLAYER_ID;
};

void Console(FuzzInput& input) {
  StandInPeer peer;
  TypedLines transport(input);
  ConsoleServer server;
  server.SetTransport(&transport, 0);
  PeerCommandParser peerCommands;
  peerCommands.SetNetPeerInterface(&peer);
  LogCommandParser log;
  log.AddChannel("net");
  log.AddChannel("game");
  // The console's own transport over a peer lends its parser, unstarted.
  PeerTransport peerTransport;
  server.AddCommandParser(&peerCommands);
  server.AddCommandParser(&log);
  server.AddCommandParser(peerTransport.GetOwnCommandParser());
  PacketConsoleLogger logger;
  logger.SetLogCommandParser(&log);
  while (!input.IsDone()) {
    server.ProcessInput();
    log.Log("net", "%s", "a line for the subscribers");
  }
}

// The loggers' lines for datagrams and for the records that links receive.
class QuietLogger final : public PacketLogger {
 public:
  void WriteLog(const char*) override {}
};

void Loggers(FuzzInput& input) {
  StandInPeer peer;
  QuietLogger quiet;
  // The console's logger hands its lines to a remote console user who follows its channel.
  PacketConsoleLogger console;
  TypedLines transport(input);
  LogCommandParser log;
  log.SetActiveTransport(&transport);
  console.SetLogCommandParser(&log);
  log.SubscribeUser(System(0), nullptr);
  // The file logger writes into a folder of its own, which goes again when the run ends.
  struct LogFolder {
    LogFolder() { std::filesystem::create_directories("logs"); }
    ~LogFolder() {
      std::error_code ignored;
      std::filesystem::remove_all("logs", ignored);
    }
  } folder;
  PacketFileLogger file("logs/");
  PacketLogger* const choices[] = {&quiet, &console, &file};
  PacketLogger& logger = *choices[input.TakeChoice(std::size(choices))];
  logger.OnPluginAdded(&peer);
  logger.SetPrintIdAsText(input.TakeBool());
  while (!input.IsDone()) {
    logger.Update(&peer);
    const uint8_t step = input.TakeByte();
    const std::span<const uint8_t> bytes = input.TakeMessage();
    // A bit count that may end inside the last byte, but never beyond it.
    const unsigned bits = bytes.empty() ? 0 : 8 * bytes.size() - (step >> 5);
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    switch (step & 0x3) {
      case 0:
        logger.OnDatagramReceived(data, bits, SenderOf(step >> 2));
        break;
      case 1:
        logger.OnDatagramSent(data, bits, SenderOf(step >> 2));
        break;
      default: {
        InternalPacket record;
        record.messageNumber = static_cast<MessageNumberType>(input.TakeUint16());
        record.reliability = static_cast<PacketReliability>(input.TakeChoice(5));
        record.orderingChannel = input.TakeByte();
        record.splitCount = input.TakeByte();
        record.splitIndex = record.splitCount ? input.TakeChoice(record.splitCount) : 0;
        record.dataBitLength = bits;
        record.data = bytes.data();
        logger.OnDeliveryRecord(&record, input.TakeUint32(), SenderOf(step >> 2),
                                static_cast<NetTime>(g_nowUs / 1000), (step & 0x3) == 3);
        break;
      }
    }
  }
  logger.Update(&peer);
}

// The console over telnet: a real transport on a loopback port, and a user on a plain TCP socket
// who types the input's chunks. Made on the first telnet run and kept, since a transport's worker
// takes tens of milliseconds to stop.
class TelnetConsole {
 public:
  TelnetConsole() {
    port_ = FreePort();
    if (!server_.SetTransport(&counted_, port_)) Fail("the telnet console does not start");
    log_.AddChannel("net");
    server_.AddCommandParser(&log_);
    server_.AddCommandParser(&peerCommands_);
    peerCommands_.SetNetPeerInterface(&peer_);
  }

  // One user's session on a connection of his own, served until the console has seen it close.
  void Run(FuzzInput& input) {
    FileDescriptor user = Connect();
    const int joined = counted_.joined;
    const int left = counted_.left;
    ServeUntil([&] { return counted_.joined != joined; });
    while (!input.IsDone()) {
      const std::span<const uint8_t> chunk = input.TakeMessage();
      if (!chunk.empty()) send(user.Get(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
      Serve(std::chrono::microseconds(200), user.Get());
      log_.Log("net", "%s", "a line for the subscribers");
    }
    // The console may have closed the connection itself, on "quit".
    user.Close();
    ServeUntil([&] { return counted_.left != left; });
    // What the console sent last is freed by the transport's worker; the next run must not be
    // the one that sees it go.
    ServeUntil([&] { return !counted_.telnet.HasQueuedSends(); });
  }

 private:
  // Counts the connections that the console has taken in and let go.
  class CountedTransport final : public TransportInterface {
   public:
    bool Start(uint16_t port, bool serverMode) override { return telnet.Start(port, serverMode); }
    void Shutdown() override { telnet.Shutdown(); }
    void SendText(PlayerID target, const char* format, ...) override {
      va_list arguments;
      va_start(arguments, format);
      const std::string text = FormatConsoleText(format, arguments);
      va_end(arguments);
      telnet.SendText(target, "%s", text.c_str());
    }
    void CloseConnection(PlayerID target) override { telnet.CloseConnection(target); }
    Packet* Receive() override { return telnet.Receive(); }
    void DeallocatePacket(Packet* packet) override { telnet.DeallocatePacket(packet); }
    PlayerID PollNewConnection() override {
      const PlayerID id = telnet.PollNewConnection();
      if (id != UNASSIGNED_PLAYER_ID) ++joined;
      return id;
    }
    PlayerID PollLostConnection() override {
      const PlayerID id = telnet.PollLostConnection();
      if (id != UNASSIGNED_PLAYER_ID) ++left;
      return id;
    }
    CommandParserInterface* GetOwnCommandParser() override { return nullptr; }

    TelnetTransport telnet;
    int joined = 0;
    int left = 0;
  };

  // Serves the console for a while, and reads what it sent so that the user's socket never fills.
  void Serve(std::chrono::microseconds span, int user) {
    const auto end = std::chrono::steady_clock::now() + span;
    do {
      server_.ProcessInput();
      std::array<uint8_t, 4096> echoed;
      while (recv(user, echoed.data(), echoed.size(), MSG_DONTWAIT) > 0) {
      }
    } while (std::chrono::steady_clock::now() < end);
  }

  // A user's connection to the console. Each comes from an address of its own: the console's
  // side of a connection that it closed waits out its time, and hundreds of runs a second from
  // one address would use up the ports that such connections hold. A connection that the
  // machine's own TCP refuses now and then is tried again from the next address; the console
  // refusing for good is a finding.
  FileDescriptor Connect() {
    int error = 0;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
      FileDescriptor user(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      const int on = 1;
      setsockopt(user.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      // A reset on close leaves no port waiting on this side.
      const linger reset{1, 0};
      setsockopt(user.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(kUserAddressBase + runs_++ % kUserAddressCount);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port_);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(user.Get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
          connect(user.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return user;
      }
      error = errno;
      std::fprintf(stderr, "a telnet user could not connect (%s); trying the next address\n",
                   std::strerror(error));
    }
    Fail(("the telnet console refuses a connection: " + std::string(std::strerror(error))).c_str());
  }

  template <typename Condition>
  void ServeUntil(Condition&& isDone) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!isDone()) {
      if (std::chrono::steady_clock::now() > end) Fail("the telnet console stopped serving");
      server_.ProcessInput();
      std::this_thread::yield();
    }
  }

  // The users' addresses: 127.1.0.1 on, enough that none is used again within a minute.
  static constexpr uint32_t kUserAddressBase = 0x7F010001;
  static constexpr uint32_t kUserAddressCount = 60000;
  static constexpr int kConnectAttempts = 3;

  uint16_t port_ = 0;
  uint32_t runs_ = 0;
  StandInPeer peer_;
  CountedTransport counted_;
  ConsoleServer server_;
  LogCommandParser log_;
  PeerCommandParser peerCommands_;
};

void Telnet(FuzzInput& input) {
  static TelnetConsole& console = *new TelnetConsole;
  console.Run(input);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  MoveIntoFreshFolder(argc, argv);
  SetClockSource([] { return g_nowUs; });
  // A command may name any host; none is looked up outside the machine.
  SetNameLookup([](const std::string&) { return std::vector<uint32_t>{}; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input({data, size});
  switch (input.TakeChoice(8)) {
    case 0:
      Topology(input);
      break;
    case 1:
      Punchthrough(input);
      break;
    case 2:
      Database(input);
      break;
    case 3:
      Replicas(input);
      break;
    case 4:
      Files(input);
      break;
    case 5:
      Console(input);
      break;
    case 6:
      Loggers(input);
      break;
    case 7:
      Telnet(input);
      break;
  }
  return 0;
}
