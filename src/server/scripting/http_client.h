// One blocking HTTP/1.0 request, with no TLS and no redirects, whose whole response is kept in
// memory. One thread at a time may use a client, and any number of clients may run at once. Nothing
// is logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/file_descriptor.h"
#include "server/scripting/http_request.h"
#include "server/scripting/http_response.h"

struct HttpTiming {
  // For each read, not for the whole response.
  int readTimeoutMs = 20'000;
  // After each read of up to 4096 bytes, which keeps a download from crowding out the game's
  // traffic.
  int pauseMs = 5;
};

class HttpClient {
 public:
  // `bindAddress` is the local address or host name to connect from; null leaves it to the system.
  explicit HttpClient(const char* bindAddress = nullptr, HttpTiming timing = {});

  // A request that `HttpRequest::ParseUrl` refuses gives `CannotSend` without a connection. The
  // socket is closed on return. Running out of memory gives `Malformed`.
  HttpError Run(HttpMethod method, std::string_view url, std::string_view postData,
                std::string_view refererHost);

  // Of the last `Run`.
  const HttpResponse& Response() const { return response_; }

 private:
  HttpResponse SendRequest(const HttpRequest& request, std::string_view refererHost) const;
  HttpError Connect(const HttpRequest& request, FileDescriptor& connection) const;
  HttpResponse Receive(HttpMethod method, const FileDescriptor& connection) const;

  std::optional<std::string> bindAddress_;
  HttpTiming timing_;
  HttpResponse response_;
};
