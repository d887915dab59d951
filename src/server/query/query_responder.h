// Answers server browsers and remote administrators on the game port. The network thread hands over
// every datagram: it recognises a query, echoes a ping and queues the rest, reading only atomics.
// The main thread answers the queue between ticks, and runs the remote console's lines there, so
// the game and the scripts stay on one thread and a flood of queries never holds up the links.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/containers/single_producer_consumer.h"
#include "net/peer/socket_layer.h"
#include "net/wire/player_id.h"
#include "server/query/query_game.h"
#include "server/query/query_rate_limiter.h"

class QueryResponder {
 public:
  // Requests waiting for the main thread; more are dropped.
  static constexpr size_t kQueueCapacity = 256;

  // `game` outlives the responder, and the console and its settings exist for as long as it does.
  // The network thread has stopped before the responder goes.
  explicit QueryResponder(QueryGame& game) : game_(game) {}

  QueryResponder(const QueryResponder&) = delete;
  QueryResponder& operator=(const QueryResponder&) = delete;

  // Network thread, from the network host's query hook: true when `datagram` is a query, which the
  // network layer then never sees, whether or not it is answered. Only while a gamemode runs;
  // between gamemodes a query goes on to the network layer like any other datagram. Replies go out
  // on `socket`, which must stay open until the queue is answered or dropped.
  bool Receive(PlayerID sender, std::span<const uint8_t> datagram, int socket);

  // Main thread: answers the queued requests, oldest first. While no gamemode runs they are
  // dropped unanswered.
  void AnswerQueued();

 private:
  struct Request {
    PlayerID sender;
    int socket = -1;
    size_t length = 0;
    std::array<uint8_t, SocketLayer::kMaxDatagramBytes> bytes;

    std::span<const uint8_t> Datagram() const { return {bytes.data(), length}; }
    void Reply(std::span<const uint8_t> reply) const;
  };

  void Enqueue(PlayerID sender, std::span<const uint8_t> datagram, int socket);
  void Answer(const Request& request) const;
  void AnswerRemoteConsole(const Request& request) const;

  QueryGame& game_;
  QueryRateLimiter rateLimiter_;  // Network thread only.
  DataStructures::SingleProducerConsumer<Request> queue_;
};
