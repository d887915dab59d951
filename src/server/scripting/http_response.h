// The answer to an HTTP request, and the parser that builds it from whatever a web server sends. No
// sockets and no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/scripting/http_request.h"

// Scripts get these numbers in place of a status code.
enum class HttpError : int32_t {
  None = 0,
  UnknownHost = 1,
  NoSocket = 2,
  CannotConnect = 3,
  CannotSend = 4,
  TooLarge = 5,
  Malformed = 6,
};

enum class HttpContentKind { Other = 0, PlainText = 1, Html = 2 };

inline constexpr size_t kMaxHttpResponseBytes = 1'048'576;

struct HttpResponse {
  // The rest of the header line that starts with `name`, colon included, in any case. Blanks before
  // the value are skipped; one of more than 256 characters counts as absent.
  std::optional<std::string_view> HeaderValue(std::string_view name) const;

  HttpError error = HttpError::None;
  // Without the blank line. After an error, these two hold what had arrived.
  std::string header;
  std::string body;
  // Set only when there is no error.
  int statusCode = 0;
  HttpContentKind contentKind = HttpContentKind::Other;
};

class HttpResponseParser {
 public:
  explicit HttpResponseParser(HttpMethod method) : method_(method) {}

  // Takes the next bytes of the stream, until the parser is done.
  void Feed(std::string_view bytes);
  // The response is complete or too large, so there is no need to wait for the stream's end.
  bool IsDone() const { return IsComplete() || IsTooLarge(); }

  // Called once. Only a body of undeclared length needs `serverClosed`, as opposed to a failed read
  // or a time-out, to count as whole.
  HttpResponse Finish(bool serverClosed);

 private:
  void SplitOffHeader(size_t searchFrom);
  bool IsComplete() const;
  bool IsTooLarge() const;

  HttpMethod method_;
  // Until the header is split off, `response_.body` holds all that was received.
  HttpResponse response_;
  bool hasHeader_ = false;
  std::optional<size_t> declaredLength_;
};
