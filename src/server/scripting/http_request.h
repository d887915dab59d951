// An HTTP/1.0 request as a script words it, and its text on the wire. No sockets and no shared
// state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The numbers are the scripts'.
enum class HttpMethod : int32_t { Get = 1, Post = 2, Head = 3 };

struct HttpRequest {
  // A URL is "host[:port][/path]", with no scheme. Only a POST takes `postData`. Nothing for what
  // cannot be sent as it was meant: an unknown method, a line break or a zero byte in the URL, a
  // port above 65535, or a URL, host or data over 2048, 256 and 8192 bytes.
  static std::optional<HttpRequest> ParseUrl(HttpMethod method, std::string_view url,
                                             std::string_view postData);

  std::string Text(std::string_view refererHost) const;

  HttpMethod method = HttpMethod::Get;
  std::string host;
  uint16_t port = 80;
  std::string path = "/";
  std::string postData;
};
