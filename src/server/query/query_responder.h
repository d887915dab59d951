// Answers server browsers and remote administrators on the game port. The network thread hands over
// every datagram: it recognises a query, echoes a ping and queues the rest, reading only atomics
// and the bound on reply bytes, which both threads share under a lock of its own. The main thread
// answers the queue between ticks, and runs the remote console's lines there, so the game and the
// scripts stay on one thread and a flood of queries never holds up the links.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

#include "base/containers/single_producer_consumer.h"
#include "base/token_bucket.h"
#include "net/peer/socket_layer.h"
#include "net/wire/player_id.h"
#include "server/console/login_guard.h"
#include "server/query/query_game.h"
#include "server/query/query_rate_limiter.h"

class QueryResponder {
 public:
  // Requests waiting for the main thread; more are dropped.
  static constexpr size_t kQueueCapacity = 256;
  // The bytes a second that the port's replies may take in all, so that queries with forged
  // senders cannot make the server a reflector. A remote console's output after the right password
  // is not counted.
  static constexpr int64_t kReplyBytesPerSecond = 256 * 1024;

  // `game` and `logins` outlive the responder, and the console and its settings exist for as long
  // as it does. The network thread has stopped before the responder goes.
  QueryResponder(QueryGame& game, LoginGuard& logins) : game_(game), logins_(logins) {}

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
  };

  void Enqueue(PlayerID sender, std::span<const uint8_t> datagram, int socket);
  void Answer(const Request& request);
  void AnswerRemoteConsole(const Request& request);
  // Sends within the bound on the port's reply bytes; what does not fit is dropped. Either thread.
  void Reply(int socket, std::span<const uint8_t> reply, PlayerID to);
  void Reply(const Request& request, std::span<const uint8_t> reply) {
    Reply(request.socket, reply, request.sender);
  }

  QueryGame& game_;
  LoginGuard& logins_;            // Main thread only.
  QueryRateLimiter rateLimiter_;  // Network thread only.
  DataStructures::SingleProducerConsumer<Request> queue_;
  std::mutex replyBytesMutex_;
  TokenBucket replyBytes_{kReplyBytesPerSecond, kReplyBytesPerSecond};
};
