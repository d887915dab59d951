#include <sys/socket.h>

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "base/file_descriptor.h"
#include "base/resolver.h"
#include "vm/lib/characters.h"
#include "vm/lib/idle_hook.h"
#include "vm/lib/libraries.h"
#include "vm/lib/library_native.h"
#include "vm/lib/operating_system.h"

namespace {

constexpr char kStringPublic[] = "@receivestring";
constexpr char kPacketPublic[] = "@receivepacket";
constexpr std::string_view kTextMark = "\xEF\xBB\xBF";
constexpr uint16_t kDefaultPort = 9930;
constexpr size_t kLongestDatagram = 512;
// A result code of this library's own, without a text.
constexpr int kSocketFailed = 27;

struct Datagram {
  std::string bytes;
  std::string source;  // "address:port"
};

FileDescriptor g_socket;
cell g_listenPort = kDefaultPort;
bool g_isBound = false;
IdleHook g_idleHook(vm_DGramIdle);

FileDescriptor OpenSocket() {
  FileDescriptor opened(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  if (setsockopt(opened.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) opened.Close();
  return opened;
}

// A socket that has sent has a port already and cannot be bound, so a fresh one takes its place.
bool BindSocket() {
  if (!g_socket.IsOpen() || !std::in_range<uint16_t>(g_listenPort)) return false;
  const sockaddr_in local =
      MakeSocketAddress(INADDR_ANY, g_listenPort != 0 ? g_listenPort : kDefaultPort);
  FileDescriptor bound = OpenSocket();
  if (bind(bound.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return false;
  g_socket = std::move(bound);
  g_isBound = true;
  return true;
}

// "host" or "host:port". Without a digit after it, a colon belongs to the host.
std::optional<sockaddr_in> ResolveDestination(std::string_view host) {
  uint16_t port = kDefaultPort;
  if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    const std::string_view digits = host.substr(colon + 1);
    const std::errc error = std::from_chars(digits.data(), digits.data() + digits.size(), port).ec;
    if (error == std::errc::result_out_of_range) return std::nullopt;
    if (error == std::errc()) host = host.substr(0, colon);
  }
  const auto address = ResolveAddress(host);
  if (!address) return std::nullopt;
  return MakeSocketAddress(*address, port);
}

bool Send(const LibraryCall& call, std::string_view bytes, cell destination) {
  if (!g_socket.IsOpen()) return false;
  // Only a string that is really empty broadcasts, not one that cannot be read or resolved.
  const auto address = call.memory.Read(destination) == 0
                           ? MakeSocketAddress(INADDR_BROADCAST, kDefaultPort)
                           : ResolveDestination(call.memory.Text(destination));
  return address && GetOperatingSystem().SendDatagram(g_socket.Get(), bytes, *address);
}

bool n_sendstring(const LibraryCall& call, ScriptString message, cell destination) {
  std::string bytes(kTextMark);
  if (message.IsPacked()) {
    bytes += message.Text();
  } else {
    for (size_t i = 0; i < message.Length(); ++i) bytes += EncodeUtf8(message[i]);
  }
  return Send(call, bytes + '\0', destination);
}

bool n_sendpacket(const LibraryCall& call, cell packet, cell size, cell destination) {
  const auto bytes = call.memory.Bytes(packet, int64_t{size} * kCellSize);
  return bytes &&
         Send(call, {reinterpret_cast<const char*>(bytes->data()), bytes->size()}, destination);
}

void n_listenport(cell port) { g_listenPort = port; }

constexpr ScriptNativeEntry kNatives[] = {
    LibraryNative<n_sendstring>("sendstring"),
    LibraryNative<n_sendpacket>("sendpacket"),
    LibraryNative<n_listenport>("listenport"),
    {},
};

std::optional<Datagram> Receive() {
  char bytes[kLongestDatagram];
  sockaddr_in sender{};
  socklen_t senderSize = sizeof sender;
  const ssize_t length = recvfrom(g_socket.Get(), bytes, sizeof bytes, MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&sender), &senderSize);
  if (length < 0) return std::nullopt;
  return Datagram{std::string(bytes, length), FormatDottedAddress(sender.sin_addr.s_addr) + ':' +
                                                  std::to_string(ntohs(sender.sin_port))};
}

bool IsMarkedText(std::string_view bytes) {
  return bytes.starts_with(kTextMark) && bytes.find('\0') == bytes.size() - 1;
}

int PushPacked(ScriptMachine* machine, const char* text) {
  return vm_PushString(machine, nullptr, nullptr, text, /*packed=*/1, /*wide=*/0);
}

// UTF-8 arrives as its code points, any other text packed.
int PushText(ScriptMachine* machine, const std::string& bytes) {
  const char* const text = bytes.c_str() + (bytes.starts_with(kTextMark) ? kTextMark.size() : 0);
  int length = 0;
  if (vm_UTF8Valid(text, &length) != VM_RESULT_NONE) return PushPacked(machine, text);
  Characters string(length + 1);
  const char* next = text;
  for (int i = 0; i < length; ++i) vm_UTF8Get(next, &next, &string[i]);
  return vm_PushArray(machine, nullptr, nullptr, string.data(), length + 1);
}

int PushPacket(ScriptMachine* machine, const std::string& bytes) {
  const auto size = static_cast<cell>(bytes.size());
  if (const int result = vm_PushValue(machine, size); result != VM_RESULT_NONE) return result;
  std::array<cell, kLongestDatagram / sizeof(cell)> cells{};
  std::memcpy(cells.data(), bytes.data(), bytes.size());
  return vm_PushArray(machine, nullptr, nullptr, cells.data(), (size + kCellSize - 1) / kCellSize);
}

int Deliver(ScriptMachine* machine, int index, const Datagram& datagram, bool asText) {
  const cell heapTop = machine->heap_top;
  int result = PushPacked(machine, datagram.source.c_str());
  if (result == VM_RESULT_NONE) result = (asText ? PushText : PushPacket)(machine, datagram.bytes);
  if (result == VM_RESULT_NONE) result = RunPublicToItsEnd(machine, index);
  // Arguments that no run took would become those of the script's next call.
  machine->stack_ptr += std::exchange(machine->pushed_cells, 0) * kCellSize;
  vm_HeapRewind(machine, heapTop);
  return result;
}

}  // namespace

int vm_DGramAttach(ScriptMachine* machine) {
  if (!g_socket.IsOpen()) g_socket = OpenSocket();
  if (!g_socket.IsOpen()) return kSocketFailed;
  if (FindPublicIndex(machine, kStringPublic) || FindPublicIndex(machine, kPacketPublic)) {
    g_idleHook.Install(machine);
  }
  return vm_Register(machine, kNatives, -1);
}

int vm_DGramDetach(ScriptMachine*) {
  g_socket.Close();
  g_isBound = false;
  g_idleHook.ForgetPrevious();
  return VM_RESULT_NONE;
}

int vm_DGramIdle(ScriptMachine* machine) {
  if (!g_idleHook.CallPrevious(machine)) return VM_RESULT_NONE;
  const auto stringIndex = FindPublicIndex(machine, kStringPublic);
  const auto packetIndex = FindPublicIndex(machine, kPacketPublic);
  if (!stringIndex && !packetIndex) return VM_RESULT_NONE;
  if (!g_isBound && !BindSocket()) return kSocketFailed;

  const auto datagram = Receive();
  if (!datagram) return VM_RESULT_NONE;
  const bool asText = !packetIndex || (stringIndex && IsMarkedText(datagram->bytes));
  return Deliver(machine, asText ? *stringIndex : *packetIndex, *datagram, asText);
}
