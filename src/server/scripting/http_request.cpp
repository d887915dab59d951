#include "server/scripting/http_request.h"

#include <charconv>

namespace {

using namespace std::string_view_literals;

constexpr size_t kMaxUrlLength = 2048;
constexpr size_t kMaxHostLength = 256;
constexpr size_t kMaxPostLength = 8192;
constexpr char kUserAgent[] = "VELK/0.3";

// Null for a number that is no method.
const char* MethodName(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get:
      return "GET";
    case HttpMethod::Post:
      return "POST";
    case HttpMethod::Head:
      return "HEAD";
  }
  return nullptr;
}

// The leading digits, or 0 when there are none.
std::optional<uint16_t> ParsePort(std::string_view text) {
  uint16_t port = 0;
  const std::errc error = std::from_chars(text.data(), text.data() + text.size(), port).ec;
  if (error == std::errc::result_out_of_range) return std::nullopt;
  return port;
}

}  // namespace

std::optional<HttpRequest> HttpRequest::ParseUrl(HttpMethod method, std::string_view url,
                                                 std::string_view postData) {
  if (method != HttpMethod::Post) postData = {};
  if (MethodName(method) == nullptr || url.size() > kMaxUrlLength ||
      url.find_first_of("\r\n\0"sv) != std::string_view::npos || postData.size() > kMaxPostLength) {
    return std::nullopt;
  }

  HttpRequest request;
  request.method = method;
  request.postData = postData;
  const size_t slash = url.find('/');
  if (slash != std::string_view::npos) request.path = url.substr(slash);

  const std::string_view hostAndPort = url.substr(0, slash);
  const size_t colon = hostAndPort.find(':');
  request.host = hostAndPort.substr(0, colon);
  if (request.host.size() > kMaxHostLength) return std::nullopt;
  if (colon != std::string_view::npos) {
    const auto port = ParsePort(hostAndPort.substr(colon + 1));
    if (!port) return std::nullopt;
    request.port = *port;
  }
  return request;
}

std::string HttpRequest::Text(std::string_view refererHost) const {
  std::string text = std::string(MethodName(method)) + ' ' + path + " HTTP/1.0\r\n";
  const auto addLine = [&text](std::string_view start, std::string_view rest) {
    text.append(start).append(rest).append("\r\n");
  };
  addLine("Accept: ", "*/*");
  addLine("User-Agent: ", kUserAgent);
  addLine("Referer: http://", refererHost.substr(0, kMaxHostLength));
  // Without the port: the web servers that operators have set up expect the bare name.
  addLine("Host: ", host);
  if (method == HttpMethod::Post) {
    addLine("Content-type: ", "application/x-www-form-urlencoded");
    addLine("Content-length: ", std::to_string(postData.size()));
  }
  return text + "\r\n" + postData;
}
