// The ordering channels that the game's messages travel on. Messages on one channel reach a client
// in the order they were sent; clients expect each kind of message on its own channel.
#pragma once

#include <cstdint>

// Answers to a client's own calls (the join, class and spawn requests, the scoreboard), the relay
// of a call to everybody, and the notice of a gamemode's end to one who joins between gamemodes.
inline constexpr uint8_t kReplyChannel = 0;
// Synchronisation and marker packets, which are sent unreliable and sequenced.
inline constexpr uint8_t kSyncChannel = 1;
// Almost every RPC: the world as it changes.
inline constexpr uint8_t kWorldChannel = 2;
// Client messages, chat lines, death messages and game texts, which are sent reliable but need not
// wait for each other.
inline constexpr uint8_t kMessageChannel = 3;
