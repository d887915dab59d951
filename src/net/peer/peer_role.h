// What a peer is to the systems that it talks to. Its class fixes it.
#pragma once

enum class PeerRole {
  // Talks to other plain peers, and scrambles nothing.
  Plain,
  // Unscrambles what it receives, refuses split messages, and expects its clients to log on.
  Server,
  // Scrambles what it sends, with the key of the target's port.
  Client,
};
