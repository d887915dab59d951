// A transport that keeps every text it is asked to send and hands out lines that a test queued.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net_extensions/console/transport_interface.h"

class RecordingTransport final : public TransportInterface {
 public:
  struct Sent {
    PlayerID target;
    std::string text;
  };

  bool Start(uint16_t port, bool serverMode) override {
    startedPort = port;
    startedAsServer = serverMode;
    return startResult;
  }
  void Shutdown() override { ++shutdowns; }
  void SendText(PlayerID target, const char* format, ...) override {
    char text[kConsoleTextCapacity + 1];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    sent.push_back({target, text});
  }
  void CloseConnection(PlayerID target) override { closed.push_back(target); }
  Packet* Receive() override {
    if (lines.empty()) return nullptr;
    const auto [user, line] = lines.front();
    lines.pop_front();
    Packet* packet = NewPacket(static_cast<uint32_t>(line.size()));
    std::memcpy(packet->bytes, line.data(), line.size());
    packet->senderId = user;
    return packet;
  }
  void DeallocatePacket(Packet* packet) override { DeletePacket(packet); }
  PlayerID PollNewConnection() override { return Take(joins); }
  PlayerID PollLostConnection() override { return Take(leaves); }
  CommandParserInterface* GetOwnCommandParser() override { return ownParser; }

  // Every text sent so far, joined, and forgotten.
  std::string TakeText() {
    std::string joined;
    for (const Sent& piece : sent) joined += piece.text;
    sent.clear();
    return joined;
  }

  // Lines carry no terminator, as a transport need not add one.
  std::deque<std::pair<PlayerID, std::string>> lines;
  std::deque<PlayerID> joins;
  std::deque<PlayerID> leaves;
  std::vector<Sent> sent;
  std::vector<PlayerID> closed;
  CommandParserInterface* ownParser = nullptr;
  bool startResult = true;
  uint16_t startedPort = 0;
  bool startedAsServer = false;
  int shutdowns = 0;

 private:
  static PlayerID Take(std::deque<PlayerID>& queue) {
    if (queue.empty()) return UNASSIGNED_PLAYER_ID;
    const PlayerID id = queue.front();
    queue.pop_front();
    return id;
  }
};
