/*
 * Checks the datagram natives in both directions over loopback. Outgoing, a native sends to a
 * Peer, and FakeSystem records each destination and keeps broadcasts from leaving. Incoming, a
 * script names a port, a first call of vm_DGramIdle binds it, and later calls take what a Peer has
 * sent and pass it to the script's publics, whose arguments the native Keep stores in g_received.
 * The library's socket outlives a single script, so the fixture detaches the library after each
 * test.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

#include "base/file_descriptor.h"
#include "base/resolver.h"
#include "support/base/fake_hosts.h"
#include "support/script/loaded_script.h"
#include "tests/vm/lib/call_at_data_end.h"
#include "tests/vm/lib/fake_system.h"
#include "vm/lib/libraries.h"

namespace {

using testing::ElementsAre;

constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order
// The port used when a destination gives none, or when what follows its colon is not a number, as
// in "box:x".
constexpr uint16_t kDefaultPort = 9930;
constexpr int kSocketFailed = 27;
// The UTF-8 byte order mark. sendstring puts it before packed and unpacked texts alike, and the
// receiving side uses it to tell a text from a packet.
const std::string kMark = "\xEF\xBB\xBF";

int AttachDatagrams(ScriptMachine* machine) { return vm_DGramAttach(machine); }

uint16_t PortOf(const FileDescriptor& socket) {
  // A socket bound to port 0 gets its real port from the system, so the number has to be asked for
  // afterwards.
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// A socket of 127.0.0.1 on a port of the system's choice.
class Peer {
 public:
  Peer() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in local = MakeSocketAddress(kLoopback, 0);
    EXPECT_EQ(bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
  }

  uint16_t Port() const { return PortOf(socket_); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }

  // What has arrived, if anything. Loopback delivers before the send returns.
  std::optional<std::string> Receive() const {
    // An empty datagram gives an empty string and only a failed read gives nullopt. The length is
    // passed on, so zero bytes inside the data are kept; anything past 1024 bytes would be cut
    // off.
    char bytes[1024];
    const ssize_t length = recv(socket_.Get(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (length < 0) return std::nullopt;
    return std::string(bytes, length);
  }

  void SendTo(uint16_t port, std::string_view bytes) const {
    const sockaddr_in destination = MakeSocketAddress(kLoopback, port);
    sendto(socket_.Get(), bytes.data(), bytes.size(), 0,
           reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
  }

 private:
  FileDescriptor socket_;
};

class DatagramNatives : public testing::Test {
 protected:
  // Runs before the members are destroyed, so the library lets go of its socket while the fake
  // system is still installed.
  ~DatagramNatives() override { vm_DGramDetach(nullptr); }

  template <typename... Arguments>
  NativeOutcome Datagram(std::string_view native, const Arguments&... arguments) {
    return CallNative(AttachDatagrams, native, arguments...);
  }

  FakeSystem system;
  Peer peer;
};

TEST_F(DatagramNatives, SendTextsAsMarkedUtf8OrAsTheirBytes) {
  // Unpacked cells are encoded, 0xE9 as C3 A9 and 0x20AC as E2 82 AC, whereas packed bytes go out
  // as they stand, even when they are not valid UTF-8. The closing zero is sent too.
  EXPECT_EQ(Datagram("sendstring", CellArray({'h', 0xE9, 0x20AC, 0}), peer.Address()), Returned(1));
  EXPECT_EQ(peer.Receive(), kMark + "h\xC3\xA9\xE2\x82\xAC" + std::string(1, '\0'));
  EXPECT_EQ(Datagram("sendstring", PackedText("\xE9z"), PackedText(peer.Address())), Returned(1));
  EXPECT_EQ(peer.Receive(), kMark + "\xE9z" + std::string(1, '\0'));
}

TEST_F(DatagramNatives, SendCellsInMemoryOrder) {
  const ScriptValue packet = CellArray({0x04030201, 0x08070605});
  EXPECT_EQ(Datagram("sendpacket", packet, 2, peer.Address()), Returned(1));
  EXPECT_EQ(peer.Receive(), "\1\2\3\4\5\6\7\x08");
  // A negative count, or one that runs past the script's data, refuses the whole packet; the empty
  // Receive below shows that no part of it was sent.
  EXPECT_EQ(Datagram("sendpacket", packet, -1, peer.Address()), Returned(0));
  EXPECT_EQ(CallAtDataEnd(AttachDatagrams, "sendpacket", packet, 1000, peer.Address()),
            Returned(0));
  EXPECT_EQ(peer.Receive(), std::nullopt);
}

TEST_F(DatagramNatives, BroadcastOnlyToAnEmptyDestination) {
  const FakeHosts hosts{{"peer", "127.0.0.1"}, {"box:x", "127.0.0.1"}};
  EXPECT_EQ(Datagram("sendstring", "a", "peer:" + std::to_string(peer.Port())), Returned(1));
  EXPECT_TRUE(peer.Receive());
  // These results are not compared, since the fake reports a broadcast as failed. The three calls
  // after them fail before anything is sent: an unknown host, a port above 65535 and a text
  // address outside the script. They therefore add nothing to the four destinations expected.
  Datagram("sendstring", "a", "");
  Datagram("sendstring", "a", "box:x");
  Datagram("sendstring", "a", "127.0.0.1");
  EXPECT_EQ(Datagram("sendstring", "a", "nowhere"), Returned(0));
  EXPECT_EQ(Datagram("sendstring", "a", "peer:70000"), Returned(0));
  EXPECT_EQ(Datagram("sendstring", "a", 1 << 24), Returned(0));

  std::vector<std::string> destinations;
  for (const FakeSystem::Datagram& sent : system.sent) {
    destinations.push_back(FormatDottedAddress(sent.destination.sin_addr.s_addr) + ':' +
                           std::to_string(ntohs(sent.destination.sin_port)));
  }
  const std::string fallback = ":" + std::to_string(kDefaultPort);
  EXPECT_THAT(destinations, ElementsAre(peer.Address(), "255.255.255.255" + fallback,
                                        "127.0.0.1" + fallback, "127.0.0.1" + fallback));
}

class Receiving : public DatagramNatives {
 protected:
  struct Received {
    std::vector<cell> cells;
    cell size;
    std::string source;
  };

  // Keeps up to four cells of argument 1, as far as the block goes, argument 2 when there are
  // three, and the last text.
  static cell Keep(ScriptMachine* machine, cell* params) {
    const NativeArgs args(params);
    const ScriptMemory memory(machine);
    const std::span<StoredCell> cells = memory.CellsFrom(args[1]);
    g_received.push_back({{cells.begin(), cells.begin() + std::min<size_t>(cells.size(), 4)},
                          args.Count() == 3 ? args[2] : -1,
                          memory.Text(args[args.Count()])});
    return 0;
  }

  // A script that has the publics named, each of which passes its arguments to "Keep".
  static ScriptBuilder ScriptWith(bool hasString, bool hasPacket) {
    // The packet public has a size between data and source, so Keep sees three arguments for a
    // packet and two for a text, for which it records a size of -1.
    ScriptBuilder builder;
    if (hasString) builder.Public("@receivestring").Call("Keep", TextParam(0), TextParam(1));
    if (hasPacket) {
      builder.Public("@receivepacket").Call("Keep", TextParam(0), Param(1), TextParam(2));
    }
    return builder.Public("Listen").Call("listenport", Param(0)).Return();
  }

  // Has the machine listen on a port that was free a moment ago.
  static uint16_t Listen(LoadedScript& script) {
    FileDescriptor probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in any = MakeSocketAddress(INADDR_ANY, 0);
    bind(probe.Get(), reinterpret_cast<const sockaddr*>(&any), sizeof any);
    const uint16_t port = PortOf(probe);
    // The probe has to give the port up before the machine can bind it.
    probe.Close();
    script.Run("Listen", port);
    // Has to come before the Peer sends, because a datagram to a port that nobody has bound is
    // lost.
    EXPECT_EQ(vm_DGramIdle(script.Machine()), VM_RESULT_NONE) << "binds, and nothing waits";
    return port;
  }

  // Sends the bytes to the machine and lets its idle function take them.
  Received Deliver(LoadedScript& script, uint16_t port, std::string_view bytes) {
    g_received.clear();
    peer.SendTo(port, bytes);
    // The heap top must be back where it was once the public has run, or each datagram would use
    // up some of the script's heap.
    const cell heapTop = script.Machine()->heap_top;
    EXPECT_EQ(vm_DGramIdle(script.Machine()), VM_RESULT_NONE);
    EXPECT_EQ(script.Machine()->heap_top, heapTop);
    EXPECT_EQ(g_received.size(), 1u);
    return g_received.empty() ? Received{} : g_received.front();
  }

  // Static because Keep is a plain function that cannot reach the fixture object; Deliver clears
  // it before each datagram.
  static inline std::vector<Received> g_received;
};

TEST_F(Receiving, HandsTextsAndPacketsToTheirPublics) {
  LoadedScript script(ScriptWith(true, true), AttachDatagrams);
  script.Register("Keep", Keep);
  const uint16_t port = Listen(script);

  Received received = Deliver(script, port, kMark + "h\xC3\xA9" + std::string(1, '\0'));
  EXPECT_THAT(received.cells, ElementsAre('h', 0xE9, 0));
  EXPECT_EQ(received.source, peer.Address());
  EXPECT_EQ(received.size, -1);

  received = Deliver(script, port,
                     kMark +
                         "\xFF"
                         "A" +
                         std::string(1, '\0'));
  EXPECT_EQ(received.cells[0], static_cast<cell>(0xFF410000)) << "not UTF-8, so packed";

  // Without the mark this is a packet. Its size counts bytes, 5, while the data fills two cells,
  // the first byte lowest and the second cell filled up with zeros.
  received = Deliver(script, port, "ABCDE");
  EXPECT_EQ(received.size, 5);
  EXPECT_THAT(received.cells, ElementsAre(0x44434241, 0x45));
  EXPECT_EQ(received.source, peer.Address());

  // Two texts are no one text.
  received = Deliver(script, port, kMark + "a" + std::string(1, '\0') + "b" + std::string(1, '\0'));
  EXPECT_EQ(received.size, 7);
}

TEST_F(Receiving, TakeWhatOnePublicCanHave) {
  LoadedScript packets(ScriptWith(false, true), AttachDatagrams);
  packets.Register("Keep", Keep);
  const uint16_t port = Listen(packets);
  // With no public for texts, a marked text arrives as a packet, mark and closing zero included: 3
  // + 1 + 1 = 5 bytes.
  EXPECT_EQ(Deliver(packets, port, kMark + "a" + std::string(1, '\0')).size, 5);

  // Needs no Listen of its own: the port that the first script opened serves whichever machine is
  // idle.
  LoadedScript texts(ScriptWith(true, false), AttachDatagrams);
  texts.Register("Keep", Keep);
  // The mark is taken away only where it stands, and a text ends at its first 0 or with the data.
  EXPECT_THAT(Deliver(texts, port, "hi").cells, ElementsAre('h', 'i', 0));
  EXPECT_THAT(Deliver(texts, port, std::string("x\0y", 3)).cells, ElementsAre('x', 0));

  // A datagram that no public can take is no error for the idle function.
  LoadedScript neither(ScriptWith(false, false), AttachDatagrams);
  g_received.clear();
  peer.SendTo(port, "lost");
  EXPECT_EQ(vm_DGramIdle(neither.Machine()), VM_RESULT_NONE);
  EXPECT_TRUE(g_received.empty());
}

TEST_F(Receiving, FailsWhenItCannotListen) {
  LoadedScript script(ScriptWith(true, false), AttachDatagrams);
  script.Register("Keep", Keep);
  // The script is not aborted for a port above 65535; the failure shows when the idle function
  // tries to bind it.
  ASSERT_EQ(script.Run("Listen", 70000), Returned(0));
  EXPECT_EQ(vm_DGramIdle(script.Machine()), kSocketFailed);
  vm_DGramDetach(script.Machine());
  EXPECT_EQ(vm_DGramIdle(script.Machine()), kSocketFailed) << "no socket after the detach";
}

}  // namespace
