#include "support/net/scripted_tcp_server.h"

#include <sys/socket.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "base/resolver.h"
#include "base/send_all.h"

namespace {

void Check(int result, const char* call) {
  if (result != 0) throw std::system_error(errno, std::generic_category(), call);
}

}  // namespace

LoopbackTcpPort::LoopbackTcpPort() : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address = MakeSocketAddress(htonl(INADDR_LOOPBACK), 0);
  socklen_t length = sizeof address;
  Check(bind(socket_.Get(), reinterpret_cast<sockaddr*>(&address), length), "bind");
  Check(getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length), "getsockname");
  port_ = ntohs(address.sin_port);
}

std::string LoopbackTcpPort::HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

TcpDialogue::TcpDialogue(FileDescriptor socket, std::string clientAddress)
    : clientAddress_(std::move(clientAddress)), socket_(std::move(socket)) {}

std::string TcpDialogue::ReadThrough(std::string_view end) {
  do {
    const size_t found = received_.find(end, readOffset_);
    if (found != std::string::npos) return TakeUpTo(found + end.size());
  } while (ReceiveMore());
  return {};
}

std::string TcpDialogue::Read(size_t count) {
  while (received_.size() < readOffset_ + count) {
    if (!ReceiveMore()) return {};
  }
  return TakeUpTo(readOffset_ + count);
}

bool TcpDialogue::Send(std::string_view bytes) { return SendAll(socket_, bytes); }

void TcpDialogue::WaitForClose() {
  while (ReceiveMore()) continue;
}

void TcpDialogue::Reset() {
  const linger abruptly{.l_onoff = 1, .l_linger = 0};
  setsockopt(socket_.Get(), SOL_SOCKET, SO_LINGER, &abruptly, sizeof abruptly);
  const std::lock_guard lock(mutex_);
  socket_.Close();
}

bool TcpDialogue::ReceiveMore() {
  char chunk[4096];
  const ssize_t length = recv(socket_.Get(), chunk, sizeof chunk, 0);
  if (length <= 0) return length < 0 && errno == EINTR;
  const std::lock_guard lock(mutex_);
  received_.append(chunk, static_cast<size_t>(length));
  return true;
}

std::string TcpDialogue::TakeUpTo(size_t end) {
  const size_t start = std::exchange(readOffset_, end);
  return received_.substr(start, end - start);
}

// Closing with bytes unread would reset the connection, and the client could lose the answer.
void TcpDialogue::End() {
  shutdown(socket_.Get(), SHUT_WR);
  WaitForClose();
  const std::lock_guard lock(mutex_);
  socket_.Close();
}

void TcpDialogue::Interrupt() {
  const std::lock_guard lock(mutex_);
  shutdown(socket_.Get(), SHUT_RDWR);
}

std::string TcpDialogue::Transcript() {
  const std::lock_guard lock(mutex_);
  return received_;
}

ScriptedTcpServer::ScriptedTcpServer(Script script) : script_(std::move(script)) {
  Check(listen(socket_.Get(), SOMAXCONN), "listen");
  acceptor_ = std::jthread([this] { AcceptClients(); });
}

ScriptedTcpServer::~ScriptedTcpServer() {
  shutdown(socket_.Get(), SHUT_RDWR);
  acceptor_.join();
  for (TcpDialogue& dialogue : dialogues_) dialogue.Interrupt();
}

std::vector<std::string> ScriptedTcpServer::Transcripts() {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> transcripts;
  for (TcpDialogue& dialogue : dialogues_) transcripts.push_back(dialogue.Transcript());
  return transcripts;
}

void ScriptedTcpServer::AcceptClients() {
  while (true) {
    sockaddr_in client{};
    socklen_t length = sizeof client;
    FileDescriptor connection(
        accept4(socket_.Get(), reinterpret_cast<sockaddr*>(&client), &length, SOCK_CLOEXEC));
    if (!connection.IsOpen()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }

    const std::lock_guard lock(mutex_);
    TcpDialogue& dialogue =
        dialogues_.emplace_back(std::move(connection), FormatDottedAddress(client.sin_addr.s_addr));
    scriptThreads_.emplace_back([this, &dialogue] {
      script_(dialogue);
      dialogue.End();
    });
  }
}
