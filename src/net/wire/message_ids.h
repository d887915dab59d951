// The ids of the network layer's messages and of its extensions'. An id is the first byte of a
// message, or the sixth behind `ID_TIME_PREFIX` and a 32-bit time. The game's own ids, from 200 up,
// are in protocol/message_ids.h.
#pragma once

#include <cstddef>
#include <cstdint>

enum NetMessageId : uint8_t {
  // Ids below 20 never reach the game.
  ID_PING_ONLINE = 6,
  ID_PING_OFFLINE = 7,
  ID_PING_OFFLINE_OPEN_ONLY = 8,
  ID_PONG_ONLINE = 9,
  ID_STATIC_DATA_REQUEST = 10,
  ID_CONNECT_REQUEST = 11,
  ID_CONNECT_CHALLENGE = 12,
  ID_SECURE_REPLY = 15,
  ID_SECURE_CONFIRM = 16,
  ID_REMOTE_PLAYER_PINGS = 18,
  ID_SHARED_SEED = 19,

  ID_RPC_CALL = 20,
  ID_RPC_ANSWER = 21,
  ID_KEEPALIVE = 23,
  ID_OPEN_REQUEST = 24,  // Also the notice of a new connection to the game.
  ID_OPEN_REPLY = 25,
  ID_OPEN_COOKIE = 26,
  ID_ALREADY_OPEN = 29,  // Also the notice of a failed attempt on the connecting side.
  ID_CONNECT_COMPLETE = 30,
  ID_SERVER_FULL = 31,
  ID_DISCONNECT_NOTICE = 32,
  ID_CONNECTION_DROPPED = 33,
  ID_CONNECT_ACCEPTED = 34,
  ID_KEY_MISMATCH = 35,
  ID_ADDRESS_BANNED = 36,
  ID_BAD_PASSWORD = 37,
  ID_TAMPERED_PACKET = 38,
  ID_PONG_OFFLINE = 39,
  ID_TIME_PREFIX = 40,
  ID_STATIC_DATA = 41,
  ID_STATIC_DATA_CHANGE = 46,
  ID_OFFLINE_ADVERT = 55,
  ID_SPLIT_PROGRESS = 92,

  // News of other systems, for a client peer and from the connection graph.
  ID_REMOTE_PLAYER_LEFT = 42,
  ID_REMOTE_PLAYER_LOST = 43,
  ID_REMOTE_PLAYER_JOINED = 44,
  ID_REMOTE_PLAYER_KNOWN = 45,

  // File transfer.
  ID_FILE_SET_HEADER = 47,
  ID_FILE_SET_FILE = 48,
  ID_DIRECTORY_DELTA_REQUEST = 49,

  // The remote console over a peer.
  ID_CONSOLE_TEXT = 56,

  // The connection graph.
  ID_LINKMAP_REQUEST = 57,
  ID_LINKMAP_REPLY = 58,
  ID_LINKMAP_UPDATE = 59,
  ID_LINKMAP_LINK_ADDED = 60,
  ID_LINKMAP_LINK_LOST = 61,
  ID_LINKMAP_LINK_CLOSED = 62,

  // The replica manager.
  ID_REPLICA_CONSTRUCT = 63,
  ID_REPLICA_DESTRUCT = 64,
  ID_REPLICA_SCOPE_CHANGE = 65,
  ID_REPLICA_SERIALIZE = 66,
  ID_REPLICA_DOWNLOAD_COMPLETE = 67,

  // The router.
  ID_TREE_MULTICAST = 68,

  // NAT punch-through.
  ID_PUNCH_REQUEST = 81,
  ID_PUNCH_NO_ROUTE_TO_TARGET = 82,
  ID_PUNCH_TARGET_GONE = 83,
  ID_PUNCH_START_CONNECT = 84,
  ID_PUNCH_START_PING = 85,

  // The lightweight database.
  ID_TABLE_QUERY = 86,
  ID_TABLE_ROW_UPDATE = 87,
  ID_TABLE_ROW_REMOVE = 88,
  ID_TABLE_QUERY_RESULT = 89,
  ID_TABLE_NOT_FOUND = 90,
  ID_TABLE_PASSWORD_REJECTED = 91,
};

// A timed message opens with `ID_TIME_PREFIX` and the sender's 32-bit time; its own id follows.
inline constexpr size_t kTimePrefixBytes = 1 + sizeof(uint32_t);
inline constexpr size_t kTimePrefixBits = 8 * kTimePrefixBytes;
