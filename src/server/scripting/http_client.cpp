/*
 * Carries out one HTTP request over a blocking IPv4 socket and keeps the outcome in `response_`.
 * `Run` parses the URL, then `SendRequest` connects, sends the text and reads the reply in chunks
 * into a parser until that is done or the connection ends. Each step that fails ends the request
 * with its own error, and the descriptor, local to `SendRequest`, closes on every way out.
 */
#include "server/scripting/http_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <new>

#include "base/clock.h"
#include "base/resolver.h"
#include "base/send_all.h"

namespace {

constexpr size_t kReadBytes = 4096;
// Also the limit for `connect`.
constexpr int kSendTimeoutMs = 20'000;

HttpResponse Failure(HttpError error) {
  HttpResponse response;
  response.error = error;
  return response;
}

void SetTimeout(const FileDescriptor& connection, int option, int timeoutMs) {
  // 20500 ms becomes 20 s and 500000 µs; the microseconds field must stay below one million.
  const timeval timeout{.tv_sec = timeoutMs / 1000, .tv_usec = timeoutMs % 1000 * 1000};
  setsockopt(connection.Get(), SOL_SOCKET, option, &timeout, sizeof timeout);
}

bool BindTo(const FileDescriptor& connection, const sockaddr_in& local) {
  return bind(connection.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

// The process's signals may land on this thread, and a call with a time-out is never restarted.
bool ConnectTo(const FileDescriptor& connection, const sockaddr_in& server) {
  const auto* address = reinterpret_cast<const sockaddr*>(&server);
  while (connect(connection.Get(), address, sizeof server) != 0) {
    // An interrupted `connect` carries on in the background, so the repeated call may find the
    // connection already made. `EISCONN` then means success.
    if (errno != EINTR) return errno == EISCONN;
  }
  return true;
}

}  // namespace

HttpClient::HttpClient(const char* bindAddress, HttpTiming timing) : timing_(timing) {
  // A `std::string` cannot be made from null, so null leaves the optional empty.
  if (bindAddress != nullptr) bindAddress_ = bindAddress;
}

HttpError HttpClient::Run(HttpMethod method, std::string_view url, std::string_view postData,
                          std::string_view refererHost) {
  const auto request = HttpRequest::ParseUrl(method, url, postData);
  try {
    response_ = request ? SendRequest(*request, refererHost) : Failure(HttpError::CannotSend);
  } catch (const std::bad_alloc&) {
    // On a worker thread an escaping exception would end the process.
    response_ = Failure(HttpError::Malformed);
  }
  return response_.error;
}

HttpResponse HttpClient::SendRequest(const HttpRequest& request,
                                     std::string_view refererHost) const {
  FileDescriptor connection;
  const HttpError error = Connect(request, connection);
  if (error != HttpError::None) return Failure(error);
  if (!SendAll(connection, request.Text(refererHost))) return Failure(HttpError::CannotSend);
  return Receive(request.method, connection);
}

HttpError HttpClient::Connect(const HttpRequest& request, FileDescriptor& connection) const {
  const std::optional<uint32_t> server = ResolveAddress(request.host);
  if (!server) return HttpError::UnknownHost;
  const std::optional<uint32_t> local = bindAddress_ ? ResolveAddress(*bindAddress_) : std::nullopt;
  // A bind address that does not resolve fails the request instead of falling back to the system's
  // choice.
  if (bindAddress_ && !local) return HttpError::UnknownHost;

  connection = FileDescriptor(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection.IsOpen()) return HttpError::NoSocket;
  // Port 0 lets the system pick a free local port.
  if (local && !BindTo(connection, MakeSocketAddress(*local, 0))) return HttpError::CannotConnect;

  // Set before connecting, since on Linux the send time-out also bounds `connect`.
  SetTimeout(connection, SO_SNDTIMEO, kSendTimeoutMs);
  SetTimeout(connection, SO_RCVTIMEO, timing_.readTimeoutMs);
  const bool isConnected = ConnectTo(connection, MakeSocketAddress(*server, request.port));
  return isConnected ? HttpError::None : HttpError::CannotConnect;
}

HttpResponse HttpClient::Receive(HttpMethod method, const FileDescriptor& connection) const {
  HttpResponseParser parser(method);
  while (!parser.IsDone()) {
    char chunk[kReadBytes];
    const ssize_t length = recv(connection.Get(), chunk, sizeof chunk, 0);
    if (length < 0 && errno == EINTR) continue;
    // Zero means that the server closed the connection, which can be the regular end of a
    // response. A negative length is a time-out or an error, and the parser is told that no close
    // was seen.
    if (length <= 0) return parser.Finish(/*serverClosed=*/length == 0);
    // With the default of 5 ms, 1 MiB in full chunks takes 256 reads and so at least 1.28 s.
    SleepMs(timing_.pauseMs);
    parser.Feed({chunk, static_cast<size_t>(length)});
  }
  // Reached when the parser has all it needs, without waiting for the server to close.
  return parser.Finish(/*serverClosed=*/false);
}
