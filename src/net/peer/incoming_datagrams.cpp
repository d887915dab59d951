// What arrives: the socket's datagrams read in batches and unscrambled, each one handed to its
// link's delivery layer or to the handling of those outside every link, and the links' messages
// passed on into the incoming packet queue. On the network thread, under the delivery lock but for
// the socket read and the query hook.
#include <algorithm>
#include <array>
#include <mutex>

#include "net/peer/peer_core.h"
#include "net/peer/plugin_interface.h"
#include "net/wire/message_ids.h"

namespace {

constexpr uint32_t kLinkFloodBanMs = 60'000;

}  // namespace

bool PeerCore::ReceiveDatagram() {
  if (socket < 0) return false;
  std::array<bool, ReceiveBatch::kCapacity> isConsumed{};
  std::array<uint8_t, SocketLayer::kMaxDatagramBytes> plain;
  while (!stopped) {
    const size_t count = transport->Receive(socket, *receiveBatch);
    if (count == 0) return true;
    // The query hook runs without the delivery lock: it may take its time.
    for (size_t i = 0; i < count; ++i) {
      const std::span<const uint8_t> datagram = receiveBatch->Datagram(i);
      isConsumed[i] =
          datagram.empty() || host.QueryResponder(receiveBatch->Sender(i), datagram, socket);
    }
    const std::lock_guard lock(deliveryLock);
    for (size_t i = 0; i < count && !stopped; ++i) {
      if (isConsumed[i]) continue;
      std::span<const uint8_t> datagram = receiveBatch->Datagram(i);
      if (role == PeerRole::Server) {
        const std::optional<size_t> length = unscrambler.UnscrambleDatagram(datagram, plain.data());
        if (!length || *length == 0) continue;
        datagram = {plain.data(), *length};
      }
      HandleRawDatagram(receiveBatch->Sender(i), datagram);
    }
    if (count < ReceiveBatch::kCapacity) return true;
  }
  return true;
}

void PeerCore::HandleRawDatagram(PlayerID sender, std::span<const uint8_t> datagram) {
  const size_t n = datagram.size();
  const uint8_t id = datagram[0];

  // Bans are kept as text; the sender's is written out only when something is banned.
  if (!bans.IsEmpty() && bans.IsBanned(Dotted(sender).data(), GetClockUs() / 1000)) {
    const auto* chars = reinterpret_cast<const char*>(datagram.data());
    const auto bitCount = static_cast<unsigned>(8 * n);
    ForEachPlugin(
        [&](PluginInterface* plugin) { plugin->OnDatagramReceived(chars, bitCount, sender); });
    const std::array<uint8_t, 2> banned{ID_ADDRESS_BANNED, 0};
    SendRaw(banned, sender, /*withHooks=*/true);
    return;
  }
  if (HandleClientReply(sender, datagram)) return;
  if (n == kOpenRequestBytes && id == ID_OPEN_REQUEST) {
    HandleOpenRequest(sender, datagram);
    return;
  }

  ConnectionRecord* record = FindActiveOwn(sender);
  if (!record) {
    HandleWithoutRecord(sender, datagram);
    return;
  }
  bool flooded = false;
  RefusedRecords refused;
  // Whatever the records carry: the layer cannot tell the game's from the peer's own before it
  // has taken them in.
  RefusedRecords* const refusing =
      record->State() == ConnectState::Connected && incoming.Waiting() >= maxWaitingPackets
          ? &refused
          : nullptr;
  bool isAccepted;
  // Once a link key is agreed, the first datagram that fits the cipher's blocks may be the first
  // encrypted one; what then fails to decrypt is taken as plain.
  if (record->linkKeySet && !record->isCipherOn && n > 7 && n % 8 == 0) {
    record->delivery.SetCipherKey(record->linkKey.data());
    isAccepted = record->delivery.HandleDatagram(datagram, sender, Observer(), flooded, refusing);
    if (isAccepted) {
      record->isCipherOn = true;
    } else {
      record->delivery.SetCipherKey(nullptr);
      isAccepted = record->delivery.HandleDatagram(datagram, sender, Observer(), flooded, refusing);
    }
  } else {
    isAccepted = record->delivery.HandleDatagram(datagram, sender, Observer(), flooded, refusing);
  }
  if (refusing) {
    droppedWhileBehind.fetch_add(refused.dropped, std::memory_order_relaxed);
    heldBackWhileBehind.fetch_add(refused.heldBack, std::memory_order_relaxed);
  }
  if (isAccepted) {
    if (flooded) AddBan(Dotted(sender).data(), kLinkFloodBanMs);
    if (!record->hasArrivals) {
      record->hasArrivals = true;
      arrivals.push_back(record);
    }
    return;
  }
  const bool isKnownShortForm =
      ((id == ID_OPEN_REQUEST || id == ID_OPEN_COOKIE) && n <= 3) ||
      ((id == ID_OPEN_REPLY || id == ID_ALREADY_OPEN) && n < 3) ||
      ((id == ID_PING_OFFLINE || id == ID_PING_OFFLINE_OPEN_ONLY || id == ID_PONG_OFFLINE) &&
       n > 4) ||
      (id == ID_OFFLINE_ADVERT && n < 400);
  if (!isKnownShortForm) {
    PushNotice(ID_TAMPERED_PACKET, sender, static_cast<uint16_t>(IndexOf(*record)));
  }
}

void PeerCore::HandOnMessages(ConnectionRecord& record, NetTime& nowMs) {
  while (ReceivedMessage message = record.delivery.TakeMessage()) {
    if (!HandleMessage(record, message, nowMs)) break;
  }
}

// A crowd's turns take longer than the interval between two reports of one player; were the
// reports passed on only in their link's turn, two of them would often reach the game in the
// same tick, and the first would never be relayed.
void PeerCore::HandOnArrivals() {
  NetTime nowMs = GetClockMs();
  for (ConnectionRecord* record : arrivals) {
    record->hasArrivals = false;
    if (record->IsActive() && record->State() == ConnectState::Connected &&
        !record->delivery.IsDead() && !record->delivery.HasModifiedData()) {
      HandOnMessages(*record, nowMs);
    }
  }
  arrivals.clear();
}

void PeerCore::PushPacket(std::span<const uint8_t> bytes, uint32_t bitLength, PlayerID sender,
                          uint16_t slotIndex) {
  Packet* packet = NewPacket(static_cast<uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), packet->bytes);
  packet->bitLength = bitLength;
  packet->senderId = sender;
  packet->slotIndex = slotIndex;
  incoming.Push(packet);
  ++packetsPushed;
}
