// A server peer fed a sequence of datagrams by one game client and one stranger. The input's first
// byte steers the client's handshake, so that most runs reach the connected link and what lies
// behind it: the delivery layer, the peer's own messages and its RPC table; its second byte sets
// where the clock starts. The server runs its network cycles on this thread, its datagrams in
// memory; the process's clock stands still but for the steps that move it, and every step runs two
// whole cycles, so a run does the same each time it is replayed.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz/support/clock_starts.h"
#include "fuzz/support/fuzz_input.h"
#include "net/peer/net_server.h"
#include "net/wire/bit_stream.h"
#include "net/wire/string_compressor.h"
#include "net/wire/string_table.h"
#include "support/base/manual_clock.h"
#include "support/net/client_wire.h"
#include "support/net/game_client.h"
#include "support/net/memory_transport.h"
#include "support/net/recording_host.h"

namespace {

// The bits of the input's first byte. The low three choose where the client's handshake stops, the
// top three a way for it to fail, which most values leave out.
constexpr uint8_t kStopMask = 0x07;
constexpr uint8_t kCookies = 0x08;
constexpr uint8_t kPasswordSet = 0x10;
constexpr uint8_t kFailureShift = 5;
enum class Failure : uint8_t {
  WrongAnswer = 6,  // The wrong password where one is set, else the answer of a bot.
  // The client does not code what it sends, so the server decodes garbage.
  IncomingCoding = 7,
};

constexpr uint16_t kSlots = 4;
constexpr const char* kPassword = "door";
constexpr size_t kMaxDatagramBytes = 1500;
constexpr int kHandshakeRounds = 12;
// The link's flow control opens within a few hundred milliseconds of the first message.
constexpr int kHandshakeStepMs = 50;
constexpr int kStepMs = 20;
constexpr uint8_t kFirstRpcId = 20;
constexpr uint8_t kRpcCount = 3;
constexpr uint8_t kFirstEchoedId = 100;
constexpr uint32_t kOfflinePingReply = 0x6B6C6576;

enum class Step : uint8_t {
  Datagram,       // Scrambled bytes, inside or outside the link.
  WireDatagram,   // Acknowledgements and records in the link's layout, any of them forbidden.
  LinkMessage,    // One message through the client's link.
  Rpc,            // One call through the client's link.
  Unscrambled,    // Bytes as they stand, which a server takes for scrambled ones.
  FromStranger,   // Scrambled bytes from an address without a link.
  HandshakeStep,  // One step of the handshake, out of turn.
  AdvanceClock,
  kCount,
};

// The RPCs read what a handler of the game would: a few fields, past the payload's end too.
void ReadCall(RpcInvocation* call) {
  net::BitStream payload(call->payload, (call->payloadBits + 7) / 8, false);
  uint32_t value = 0;
  payload.Read(value);
  bool flag = false;
  payload.Read(flag);
  uint8_t length = 0;
  payload.Read(length);
  std::vector<uint8_t> text(length);
  payload.ReadBytes(text);
}

const std::array<uint8_t, kRpcCount> kRpcIds{kFirstRpcId, kFirstRpcId + 1, kFirstRpcId + 2};

Failure FailureOf(uint8_t flags) { return static_cast<Failure>(flags >> kFailureShift); }

// A skewed table, so that the incoming messages are decoded through a tree of many depths.
const std::array<uint32_t, 256> kFrequencies = [] {
  std::array<uint32_t, 256> frequencies{};
  for (size_t index = 0; index < frequencies.size(); ++index) {
    frequencies[index] = static_cast<uint32_t>(1 + (index * 7919) % 997);
  }
  return frequencies;
}();

struct Run {
  Run(uint8_t flags, uint8_t era) : clock(ClockStartUs(era)), started(Start(flags)) {}

  bool Start(uint8_t flags) {
    server.DriveFromCaller(wire);
    host.connCookies = (flags & kCookies) != 0;
    if ((flags & kPasswordSet) != 0) server.SetIncomingPassword(kPassword);
    for (const uint8_t& id : kRpcIds) {
      server.RegisterRpc(reinterpret_cast<const char*>(&id), ReadCall);
    }
    server.SetOfflinePingResponse(reinterpret_cast<const char*>(&kOfflinePingReply),
                                  sizeof kOfflinePingReply);
    if (FailureOf(flags) == Failure::IncomingCoding) {
      server.CreateCompressionLayer(kFrequencies.data(), true);
    }
    return server.StartListening(kSlots, 0, 0, 0, "127.0.0.1");
  }

  // The game's own messages go back to their sender, so that the server's sending, splitting and
  // resending run against the client's acknowledgements.
  void Echo(const Packet& packet) {
    if (packet.byteLength == 0 || packet.bytes[0] < kFirstEchoedId) return;
    server.SendBytes(reinterpret_cast<const char*>(packet.bytes),
                     static_cast<int>(packet.byteLength), PacketPriority::High,
                     PacketReliability::ReliableOrdered, 0, packet.senderId, false);
  }

  // Two whole cycles see what was sent before; the client then answers what came back.
  void Settle() {
    for (int cycle = 0; cycle < 2; ++cycle) {
      server.RunNetworkCycle();
      while (Packet* packet = server.PopPacket()) {
        Echo(*packet);
        server.FreePacket(packet);
      }
    }
    for (const MemoryDatagram& datagram : wire.Sent()) {
      if (datagram.address == client.Address()) client.HandleDatagram(datagram.bytes);
    }
    wire.Sent().clear();
    client.Tend();
  }

  void FromStranger(std::span<const uint8_t> datagram) { wire.Deliver(datagram, strangerAddress); }

  ManualClock clock;
  RecordingHost host;
  MemoryTransport wire;
  NetServer server{host};
  // The client needs the port that the server has bound, so both come after it.
  const bool started;
  GameClient client{server.GetInternalID(), "127.0.0.2"};
  const PlayerID strangerAddress = MakePlayerID("127.0.0.3", 4000);
};

ClientState StopAt(uint8_t flags) {
  switch (flags & kStopMask) {
    case 5:
      return ClientState::Open;
    case 6:
      return ClientState::Challenged;
    case 7:
      return ClientState::Accepted;
    default:
      return ClientState::Connected;
  }
}

PacketReliability TakeReliability(FuzzInput& input) {
  constexpr auto kFirst = static_cast<size_t>(PacketReliability::Unreliable);
  constexpr auto kLast = static_cast<size_t>(PacketReliability::ReliableSequenced);
  return static_cast<PacketReliability>(kFirst + input.TakeChoice(kLast - kFirst + 1));
}

// Any value that the record's reliability bits can hold, the forbidden ones too.
PacketReliability TakeAnyReliability(FuzzInput& input) {
  return static_cast<PacketReliability>(input.TakeChoice(16));
}

std::vector<uint8_t> TakeWireDatagram(FuzzInput& input) {
  std::vector<WireAckRange> acks(input.TakeChoice(4));
  for (WireAckRange& range : acks) {
    range.lowest = input.TakeUint16();
    range.highest = static_cast<uint16_t>(range.lowest + input.TakeByte());
  }
  std::vector<WireRecord> records(input.TakeChoice(4));
  for (WireRecord& record : records) {
    record.number = input.TakeUint16();
    record.reliability = TakeAnyReliability(input);
    record.channel = static_cast<uint8_t>(input.TakeChoice(kOrderingChannelCount + 1));
    record.orderingIndex = input.TakeUint16();
    if (input.TakeBool()) {
      // Mostly small parts of small messages; now and then any count at all.
      const bool isWide = input.TakeBool();
      const uint16_t id = input.TakeUint16();
      const uint32_t index = isWide ? input.TakeUint32() : input.TakeByte();
      const uint32_t count = isWide ? input.TakeUint32() : input.TakeByte();
      record.split = WireRecord::Split{id, index, count};
    }
    record.bytes = input.TakeMessage(kMaxDatagramBytes);
    record.bitCount = record.bytes.empty() ? 0 : static_cast<int>(input.TakeChoice(8));
  }
  return MakeWireDatagram(acks, records);
}

void TakeHandshakeStep(Run& run, FuzzInput& input) {
  switch (input.TakeChoice(5)) {
    case 0:
      run.client.SendOpenRequest(input.TakeUint16());
      break;
    case 1:
      run.client.SendConnectRequest(input.TakeBool() ? kPassword : "");
      break;
    case 2: {
      const std::span<const uint8_t> answer = input.TakeMessage(64);
      run.client.SendChallengeAnswer({reinterpret_cast<const char*>(answer.data()), answer.size()});
      break;
    }
    case 3:
      run.client.SendConnectComplete();
      break;
    default:
      run.client.SendDisconnectNotice();
      break;
  }
}

void TakeStep(Run& run, FuzzInput& input) {
  switch (static_cast<Step>(input.TakeChoice(static_cast<size_t>(Step::kCount)))) {
    case Step::Datagram: {
      const std::span<const uint8_t> bytes = input.TakeMessage(kMaxDatagramBytes);
      if (!bytes.empty()) run.client.SendDatagram(bytes);
      break;
    }
    case Step::WireDatagram:
      run.client.SendDatagram(TakeWireDatagram(input));
      break;
    case Step::LinkMessage: {
      const PacketReliability reliability = TakeReliability(input);
      const auto channel = static_cast<uint8_t>(input.TakeChoice(kOrderingChannelCount));
      const std::span<const uint8_t> bytes = input.TakeMessage(kMaxDatagramBytes);
      if (!bytes.empty()) run.client.Send(bytes, reliability, channel);
      break;
    }
    case Step::Rpc: {
      const uint8_t id = input.TakeBool() ? kRpcIds[input.TakeChoice(kRpcCount)] : input.TakeByte();
      const std::span<const uint8_t> bytes = input.TakeMessage(kMaxDatagramBytes);
      net::BitStream payload;
      payload.WriteBytes(bytes);
      run.client.SendRpc(id, payload);
      break;
    }
    case Step::Unscrambled: {
      const std::span<const uint8_t> bytes = input.TakeMessage(kMaxDatagramBytes);
      if (!bytes.empty()) run.client.SendUnscrambled(bytes);
      break;
    }
    case Step::FromStranger: {
      const std::span<const uint8_t> bytes = input.TakeMessage(kMaxDatagramBytes);
      if (bytes.empty()) break;
      net::BitStream scrambled;
      WriteScrambled(scrambled, bytes, 0);
      run.FromStranger(scrambled.Bytes());
      break;
    }
    case Step::HandshakeStep:
      TakeHandshakeStep(run, input);
      break;
    case Step::AdvanceClock:
      run.clock.AdvanceMs(input.TakeUint16());
      break;
    case Step::kCount:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A server's peer holds these for as long as it runs; each run would otherwise make them anew.
  static const StringCompressor::Reference compressor;
  static const StringTable::Reference table;
  FuzzInput input({data, size});
  // The challenge that the server sends is drawn from the process's generator.
  std::srand(1);
  const uint8_t flags = input.TakeByte();
  const uint8_t era = input.TakeByte();
  Run run(flags, era);
  if (!run.started) return 0;
  // The server was started on port 0, and so expects datagrams scrambled for that port.
  run.client.SetScramblingPort(0);
  run.client.SetDatagramSink([&run](std::span<const uint8_t> datagram) {
    run.wire.Deliver(datagram, run.client.Address());
  });

  ConnectOptions options{.stopAt = StopAt(flags)};
  const bool isWrong = FailureOf(flags) == Failure::WrongAnswer;
  if ((flags & kPasswordSet) != 0 && !isWrong) options.password = kPassword;
  if ((flags & kPasswordSet) == 0 && isWrong) options.answer = "NPC";
  run.client.StartConnecting(options);
  for (int round = 0; round < kHandshakeRounds; ++round) {
    run.Settle();
    if (run.client.State() >= options.stopAt) break;
    run.clock.AdvanceMs(kHandshakeStepMs);
  }

  while (!input.IsDone()) {
    TakeStep(run, input);
    run.Settle();
    run.clock.AdvanceMs(kStepMs);
  }
  return 0;
}
