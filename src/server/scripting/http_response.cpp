#include "server/scripting/http_response.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "base/text.h"

namespace {

constexpr size_t kMaxHeaderValueLength = 256;
// In "HTTP/1.0 200 OK".
constexpr size_t kStatusOffset = 9;
constexpr size_t kStatusDigits = 3;

constexpr size_t kNotFound = std::string_view::npos;

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  return EqualsNoCase(text.substr(0, start.size()), start);
}

std::string_view WithoutFinalReturn(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Nothing unless the value starts with a digit.
std::optional<size_t> DeclaredLength(const HttpResponse& response) {
  const auto value = response.HeaderValue("CONTENT-LENGTH:");
  if (!value) return std::nullopt;
  // A number too great to be stored leaves this in place.
  size_t length = SIZE_MAX;
  const std::errc error = std::from_chars(value->data(), value->data() + value->size(), length).ec;
  if (error == std::errc::invalid_argument) return std::nullopt;
  return length;
}

int StatusCode(const std::string& header) {
  if (header.size() < kStatusOffset) return 0;
  return std::atoi(header.substr(kStatusOffset, kStatusDigits).c_str());
}

HttpContentKind ContentKind(const HttpResponse& response) {
  const auto type = response.HeaderValue("CONTENT-TYPE:");
  if (!type || type->find("text/html") != kNotFound) return HttpContentKind::Html;
  return type->find("text/plain") != kNotFound ? HttpContentKind::PlainText
                                               : HttpContentKind::Other;
}

}  // namespace

std::optional<std::string_view> HttpResponse::HeaderValue(std::string_view name) const {
  for (size_t start = 0; start < header.size();) {
    const size_t end = std::min(header.find('\n', start), header.size());
    const std::string_view line = std::string_view(header).substr(start, end - start);
    start = end + 1;
    if (!StartsWithNoCase(line, name)) continue;

    const size_t valueStart = std::min(line.find_first_not_of(" \t", name.size()), line.size());
    const std::string_view value = WithoutFinalReturn(line.substr(valueStart));
    if (value.size() > kMaxHeaderValueLength) break;
    return value;
  }
  return std::nullopt;
}

void HttpResponseParser::Feed(std::string_view bytes) {
  if (IsDone()) return;
  const size_t searched = response_.body.size();
  response_.body += bytes;
  if (!hasHeader_) SplitOffHeader(searched);
  // What a server sends past the length it declared belongs to no body, and arrives in the same
  // read or not as the network happens to cut the stream.
  if (declaredLength_ && response_.body.size() > *declaredLength_) {
    response_.body.resize(*declaredLength_);
  }
}

// Looks for the line feed that ends the first blank line, whichever line ending the server uses.
void HttpResponseParser::SplitOffHeader(size_t searchFrom) {
  const std::string_view received = response_.body;
  for (size_t end = received.find('\n', searchFrom); end != kNotFound;
       end = received.find('\n', end + 1)) {
    std::string_view lines = WithoutFinalReturn(received.substr(0, end));
    if (!lines.ends_with('\n')) continue;
    lines.remove_suffix(1);

    hasHeader_ = true;
    response_.header = WithoutFinalReturn(lines);
    // The answer to HEAD declares the length of a body that it does not carry.
    const bool hasBody = method_ != HttpMethod::Head;
    response_.body.erase(0, hasBody ? end + 1 : std::string::npos);
    declaredLength_ = hasBody ? DeclaredLength(response_) : 0;
    return;
  }
}

bool HttpResponseParser::IsComplete() const {
  return declaredLength_ && response_.body.size() >= *declaredLength_;
}

bool HttpResponseParser::IsTooLarge() const {
  return declaredLength_.value_or(response_.body.size()) > kMaxHttpResponseBytes;
}

HttpResponse HttpResponseParser::Finish(bool serverClosed) {
  const bool isWhole = declaredLength_ ? IsComplete() : hasHeader_ && serverClosed;
  if (IsTooLarge()) {
    response_.error = HttpError::TooLarge;
  } else if (!isWhole || !StartsWithNoCase(response_.header, "HTTP")) {
    response_.error = HttpError::Malformed;
  } else {
    response_.statusCode = StatusCode(response_.header);
    response_.contentKind = ContentKind(response_);
  }
  return std::move(response_);
}
