// The network address of a remote system. A plain value that any thread may use; its six bytes are
// also its form on the wire and in the records that plug-ins read.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#pragma pack(push, 1)
struct PlayerID {
  // As a socket address holds it: the first octet is the lowest byte.
  uint32_t binaryAddress = 0xFFFFFFFF;
  uint16_t port = 0xFFFF;

  // "127.0.0.1:7777", or "127.0.0.1" without the port.
  std::string FormatAddress(bool withPort = true) const;

  // Leaves the port alone. Takes every form of the C library's own conversion, "127.1" included,
  // since plug-ins may pass them; a text that is no address gives all ones. The socket layer and
  // the server parse strictly, with `ParseDottedAddress`.
  void SetAddressFromText(const char* dotted);

  // One number that identifies the address. Ids order by it, which is not the dotted order.
  constexpr uint64_t Key() const { return uint64_t{binaryAddress} << 16 | port; }
  static constexpr PlayerID FromKey(uint64_t key) {
    return {static_cast<uint32_t>(key >> 16), static_cast<uint16_t>(key)};
  }

  friend constexpr bool operator==(PlayerID a, PlayerID b) { return a.Key() == b.Key(); }
  friend constexpr auto operator<=>(PlayerID a, PlayerID b) { return a.Key() <=> b.Key(); }
};
#pragma pack(pop)
static_assert(sizeof(PlayerID) == 6);

// No system. As the target of a broadcast it excludes nobody.
inline constexpr PlayerID UNASSIGNED_PLAYER_ID{0xFFFFFFFF, 0xFFFF};

// The address of a dotted text, all ones when it is none, with `port`.
PlayerID MakePlayerID(const char* dotted, uint16_t port);

template <>
struct std::hash<PlayerID> {
  size_t operator()(PlayerID id) const noexcept {
    // The high half of the product depends on every bit of the key, also where size_t is narrow.
    constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
    return static_cast<size_t>(id.Key() * kGoldenRatio >> 32);
  }
};
