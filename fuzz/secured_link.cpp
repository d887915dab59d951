// Two plain peers that agree a link key in the secured handshake and then speak over the encrypted
// link, with a relay between them that the input controls. The relay passes on what
// each peer sends, and can also change, repeat or drop the connecting side's datagrams, or send
// bytes of its own in that side's name, so that the server decrypts and checks datagrams that are
// nearly right as well as ones that are wholly wrong.
//
// The input's first byte chooses which sides are secured and which key the connecting side expects,
// its second where the clock starts. Each run makes both peers and the relay afresh, the relay on
// an address of its own; only the server's key lasts the whole process. Both peers run their
// network cycles on this thread with their datagrams in memory; the clock stands still but for the
// steps that move it, and every step runs two whole cycles of both.
// The link key comes from the system's random source, so the encrypted bytes differ from one replay
// to the next.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "crypto/primes.h"
#include "crypto/rsa.h"
#include "fuzz/support/clock_starts.h"
#include "fuzz/support/fuzz_input.h"
#include "net/peer/net_peer.h"
#include "net/peer/packet.h"
#include "net/peer/peer_core.h"
#include "net/wire/message_ids.h"
#include "net/wire/string_compressor.h"
#include "net/wire/string_table.h"
#include "support/base/manual_clock.h"
#include "support/net/memory_transport.h"
#include "support/net/recording_host.h"

namespace {

constexpr size_t kMaxDatagramBytes = 1500;
// The secured handshake needs twenty rounds or so, most of them for the link's flow control.
constexpr int kHandshakeRounds = 40;
constexpr int kHandshakeStepMs = 50;
constexpr int kStepMs = 20;

// The bits of the input's first byte.
constexpr uint8_t kServerUnsecured = 0x01;
constexpr uint8_t kExpectationShift = 1;
enum class Expectation : uint8_t { RightKey, WrongKey, NoKey, Unsecured };

// The server's key, made once: a prime search for each run would be most of its time.
struct ServerKey {
  ServerKey() {
    const auto p = BigUIntGeneratePrime<kSecureKeyBits / 2>();
    const auto q = BigUIntGeneratePrime<kSecureKeyBits / 2>();
    const auto key = p && q ? RsaDeriveKey(*p, *q) : std::nullopt;
    if (!key) std::abort();
    primeP = p->ToBytes();
    primeQ = q->ToBytes();
    StoreLittleEndian(key->publicKey.exponent, exponent.data());
    modulus = key->publicKey.modulus.ToBytes();
    wrongModulus = modulus;
    wrongModulus[5] ^= 1;
  }

  BigUInt<kSecureKeyBits / 2>::Bytes primeP{}, primeQ{};
  std::array<uint8_t, 4> exponent{};
  BigUInt<kSecureKeyBits>::Bytes modulus{}, wrongModulus{};
};

const char* Chars(std::span<const uint8_t> bytes) {
  return reinterpret_cast<const char*>(bytes.data());
}

// What the relay does to the next datagram that the connecting side sends.
enum class Tamper : uint8_t { None, FlipBit, CutShort, Extend, Drop, Repeat, kCount };

enum class Step : uint8_t {
  ClientMessage,  // One message from the connecting side, through its link.
  ServerMessage,  // One from the server, back through its link.
  Tamper,         // Changes the connecting side's next datagram.
  Forged,         // Bytes of the input's, to the server in the connecting side's name.
  Replayed,       // The connecting side's last datagram, once more.
  Disconnect,     // The connecting side leaves, and may come back.
  AdvanceClock,
  kCount,
};

std::string FreshAddress() {
  static uint32_t runs = 0;
  ++runs;
  return "127.5." + std::to_string(runs / 250 % 250) + "." + std::to_string(1 + runs % 250);
}

struct Run {
  Run(const ServerKey& key, uint8_t flags, uint8_t era) : clock(ClockStartUs(era)) {
    started = Start(key, flags);
  }

  bool Start(const ServerKey& key, uint8_t flags) {
    if ((flags & kServerUnsecured) == 0 &&
        !server.InitializeSecurity(nullptr, nullptr, Chars(key.primeP), Chars(key.primeQ))) {
      return false;
    }
    switch (static_cast<Expectation>(flags >> kExpectationShift & 0x3)) {
      case Expectation::RightKey:
        client.InitializeSecurity(Chars(key.exponent), Chars(key.modulus), nullptr, nullptr);
        break;
      case Expectation::WrongKey:
        client.InitializeSecurity(Chars(key.exponent), Chars(key.wrongModulus), nullptr, nullptr);
        break;
      case Expectation::NoKey:
        // A key of its own, which a connecting side never uses: the server's, rather than a prime
        // search for each run.
        client.InitializeSecurity(nullptr, nullptr, Chars(key.primeP), Chars(key.primeQ));
        break;
      case Expectation::Unsecured:
        break;
    }
    server.DriveFromCaller(serverWire);
    client.DriveFromCaller(clientWire);
    if (!server.Initialize(1, 0, 0, "127.0.0.1")) return false;
    server.SetMaximumIncomingConnections(1);
    return client.Initialize(1, 0, 0, "127.0.0.2") && Connect();
  }

  bool Connect() { return client.Connect("127.0.0.4", front.port, nullptr, 0); }

  // Two whole cycles of both peers see what was sent before; the relay then passes on what they
  // sent, and both hand up what they received.
  void Settle() {
    for (int cycle = 0; cycle < 2; ++cycle) {
      server.RunNetworkCycle();
      client.RunNetworkCycle();
    }
    for (MemoryDatagram& datagram : clientWire.Sent()) {
      if (datagram.address == front) PassOn({datagram.bytes.begin(), datagram.bytes.end()});
    }
    clientWire.Sent().clear();
    for (const MemoryDatagram& datagram : serverWire.Sent()) {
      if (datagram.address == back) clientWire.Deliver(datagram.bytes, front);
    }
    serverWire.Sent().clear();
    while (Packet* packet = server.PopPacket()) server.FreePacket(packet);
    while (Packet* packet = client.PopPacket()) {
      if (packet->byteLength > 0 && packet->bytes[0] == ID_CONNECT_ACCEPTED) isConnected = true;
      client.FreePacket(packet);
    }
  }

  void PassOn(std::vector<uint8_t> datagram) {
    switch (std::exchange(tamper, Tamper::None)) {
      case Tamper::None:
      case Tamper::kCount:
        break;
      case Tamper::FlipBit:
        if (!datagram.empty()) datagram[tamperAt % datagram.size()] ^= tamperBit;
        break;
      case Tamper::CutShort:
        datagram.resize(tamperAt % (datagram.size() + 1));
        break;
      case Tamper::Extend:
        datagram.insert(datagram.end(), extension.begin(), extension.end());
        break;
      case Tamper::Drop:
        return;
      case Tamper::Repeat:
        ToServer(datagram);
        break;
    }
    ToServer(datagram);
    lastFromClient = std::move(datagram);
  }

  void ToServer(std::span<const uint8_t> datagram) { serverWire.Deliver(datagram, back); }

  ManualClock clock;
  RecordingHost serverHost;
  RecordingHost clientHost;
  MemoryTransport serverWire;
  MemoryTransport clientWire;
  NetPeer server{serverHost};
  NetPeer client{clientHost};
  // The relay: the connecting side's view of the server, and the server's view of that side.
  const PlayerID front = MakePlayerID("127.0.0.4", 4000);
  // The server's peers share one record of recent connections, which would take a quick return
  // from an address that an earlier run used for an attack; so each run's address is new.
  const PlayerID back = MakePlayerID(FreshAddress().c_str(), 4000);
  std::vector<uint8_t> lastFromClient;
  Tamper tamper = Tamper::None;
  size_t tamperAt = 0;
  uint8_t tamperBit = 1;
  std::vector<uint8_t> extension;
  bool isConnected = false;
  bool started = false;
};

PacketReliability TakeReliability(FuzzInput& input) {
  constexpr auto kFirst = static_cast<size_t>(PacketReliability::Unreliable);
  constexpr auto kLast = static_cast<size_t>(PacketReliability::ReliableSequenced);
  return static_cast<PacketReliability>(kFirst + input.TakeChoice(kLast - kFirst + 1));
}

void Send(NetPeer& from, PlayerID to, FuzzInput& input) {
  const PacketReliability reliability = TakeReliability(input);
  const auto channel = static_cast<char>(input.TakeChoice(kOrderingChannelCount));
  const std::span<const uint8_t> bytes = input.TakeMessage(kMaxDatagramBytes);
  if (bytes.empty()) return;
  from.SendBytes(Chars(bytes), static_cast<int>(bytes.size()), PacketPriority::High, reliability,
                 channel, to, false);
}

void TakeStep(Run& run, FuzzInput& input) {
  switch (static_cast<Step>(input.TakeChoice(static_cast<size_t>(Step::kCount)))) {
    case Step::ClientMessage:
      Send(run.client, run.front, input);
      break;
    case Step::ServerMessage:
      Send(run.server, run.back, input);
      break;
    case Step::Tamper: {
      run.tamper = static_cast<Tamper>(input.TakeChoice(static_cast<size_t>(Tamper::kCount)));
      run.tamperAt = input.TakeUint16();
      run.tamperBit = static_cast<uint8_t>(1 << input.TakeChoice(8));
      const std::span<const uint8_t> extension = input.TakeMessage(64);
      run.extension.assign(extension.begin(), extension.end());
      break;
    }
    case Step::Forged: {
      const std::span<const uint8_t> bytes = input.TakeMessage(kMaxDatagramBytes);
      run.ToServer(bytes);
      break;
    }
    case Step::Replayed:
      run.ToServer(run.lastFromClient);
      break;
    case Step::Disconnect:
      run.client.CloseConnection(run.front, input.TakeBool(), 0);
      if (input.TakeBool()) run.Connect();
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
  static const ServerKey& key = *new ServerKey;
  // A server's peer holds these for as long as it runs; each run would otherwise make them anew.
  static const StringCompressor::Reference compressor;
  static const StringTable::Reference table;
  FuzzInput input({data, size});
  const uint8_t flags = input.TakeByte();
  const uint8_t era = input.TakeByte();
  Run run(key, flags, era);
  if (!run.started) return 0;
  for (int round = 0; round < kHandshakeRounds && !run.isConnected; ++round) {
    run.Settle();
    run.clock.AdvanceMs(kHandshakeStepMs);
  }
  while (!input.IsDone()) {
    TakeStep(run, input);
    run.Settle();
    run.clock.AdvanceMs(kStepMs);
  }
  return 0;
}
