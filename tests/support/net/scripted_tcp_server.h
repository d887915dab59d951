// A TCP server on a free loopback port that plays one script for every connection, each on a thread
// of its own, and records what its clients send:
//
//   ScriptedTcpServer server([](TcpDialogue& client) {
//     client.ReadThrough("\r\n\r\n");
//     client.Send("HTTP/1.0 200 OK\r\n\r\nhello");
//   });
//
// When the script returns, the client sees the end of the stream. Destroying the server wakes every
// script that waits for its client, and then waits for the scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/file_descriptor.h"

// Holds a free port of 127.0.0.1. By itself it refuses every connection.
class LoopbackTcpPort {
 public:
  LoopbackTcpPort();

  uint16_t Port() const { return port_; }
  // Such as "127.0.0.1:40123".
  std::string HostAndPort() const;

 protected:
  FileDescriptor socket_;

 private:
  uint16_t port_ = 0;
};

// One connection, as its script sees it.
class TcpDialogue {
 public:
  TcpDialogue(FileDescriptor socket, std::string clientAddress);

  const std::string& ClientAddress() const { return clientAddress_; }

  // The next bytes, up to and including `end`; empty when the client closes before that.
  std::string ReadThrough(std::string_view end);
  // Empty when the client closes before that many have come.
  std::string Read(size_t count);
  // False when the client has gone.
  bool Send(std::string_view bytes);

  // Stalls, with the connection open, until the client gives up.
  void WaitForClose();
  // Breaks the connection, so that the client's read fails.
  void Reset();

 private:
  friend class ScriptedTcpServer;

  bool ReceiveMore();
  std::string TakeUpTo(size_t end);
  void End();
  void Interrupt();
  std::string Transcript();

  const std::string clientAddress_;
  size_t readOffset_ = 0;
  // Only the script's thread changes these two, and it does so under the lock.
  std::mutex mutex_;
  FileDescriptor socket_;
  std::string received_;
};

class ScriptedTcpServer : public LoopbackTcpPort {
 public:
  using Script = std::function<void(TcpDialogue&)>;

  explicit ScriptedTcpServer(Script script);
  ~ScriptedTcpServer();

  // What has been received so far, one text for each connection in the order of their arrival.
  // Whatever a script read before it answered is here once its client has the answer.
  std::vector<std::string> Transcripts();

 private:
  void AcceptClients();

  const Script script_;
  std::mutex mutex_;
  std::list<TcpDialogue> dialogues_;
  std::vector<std::jthread> scriptThreads_;
  std::jthread acceptor_;
};
