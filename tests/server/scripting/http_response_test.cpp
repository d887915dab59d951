#include "server/scripting/http_response.h"

#include <gtest/gtest.h>

namespace {

const std::string kOk = "HTTP/1.0 200 OK\r\n";

HttpResponse Parse(std::string_view stream, bool serverClosed = true, size_t pieceBytes = 4096,
                   HttpMethod method = HttpMethod::Get) {
  HttpResponseParser parser(method);
  for (size_t at = 0; at < stream.size(); at += pieceBytes) {
    parser.Feed(stream.substr(at, pieceBytes));
  }
  return parser.Finish(serverClosed);
}

// As a script would see it.
std::string Outcome(const HttpResponse& response) {
  if (response.error != HttpError::None) {
    EXPECT_EQ(response.statusCode, 0);
    return "error " + std::to_string(static_cast<int>(response.error));
  }
  return std::to_string(response.statusCode) + ":" + response.body;
}

TEST(HttpResponse, OutcomeDependsOnTheStreamAndItsEndButNotOnItsPieces) {
  const struct {
    std::string stream;
    const char* whenClosed;
    const char* whenStalled;
  } cases[] = {
      {"http/1.1 404 Not Found\r\n\r\ngone", "404:gone", "error 6"},
      {"HTTP/1.0 204 No Content\r\n\r\n", "204:", "error 6"},
      {"HTTP/1.0 20000\n\nx", "200:x", "error 6"},
      {"HTTP\n\n123456789", "0:123456789", "error 6"},
      {"HTTP/1.0 200 OK\n\na\r\n\r\nb", "200:a\r\n\r\nb", "error 6"},
      {"HTTP/1.0 200 OK\n\r\na\n\nb", "200:a\n\nb", "error 6"},

      {kOk + "Content-Length: 2\r\n\r\nab", "200:ab", "200:ab"},
      {kOk + "Content-Length: 2\r\n\r\nabstray", "200:ab", "200:ab"},
      {kOk + "Content-Length: 0\r\n\r\nstray", "200:", "200:"},
      {kOk + "content-length:12\r\nA: b\r\n\r\n0123456789ab", "200:0123456789ab",
       "200:0123456789ab"},
      {kOk + "CONTENT-LENGTH: \t 0\r\n\r\n", "200:", "200:"},
      {kOk + "Content-Length: 3\r\n\r\nab", "error 6", "error 6"},
      {kOk + "X-Content-Length: 1\r\n\r\nab", "200:ab", "error 6"},
      {kOk + "Content-Length: -1\r\n\r\nab", "200:ab", "error 6"},
      {kOk + "Content-Length: many\r\n\r\nab", "200:ab", "error 6"},
      {kOk + "Content-Length:\r\n\r\n1", "200:1", "error 6"},
      {kOk + "Content-Length: 1048577\r\n\r\n", "error 5", "error 5"},
      {kOk + "Content-Length: 18446744073709551617\r\n\r\na", "error 5", "error 5"},

      {"", "error 6", "error 6"},
      {kOk + "A: b\r\n", "error 6", "error 6"},
      {"\n\n" + kOk, "error 6", "error 6"},
      {"SMTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\na", "error 6", "error 6"},
  };
  for (const auto& [stream, whenClosed, whenStalled] : cases) {
    for (const size_t pieceBytes : {1, 3, 4096}) {
      EXPECT_EQ(Outcome(Parse(stream, true, pieceBytes)), whenClosed) << stream;
      EXPECT_EQ(Outcome(Parse(stream, false, pieceBytes)), whenStalled) << stream;
    }
  }
}

TEST(HttpResponse, AnswerToHeadEndsWithItsHeaderWhateverThatDeclares) {
  const HttpResponse response =
      Parse(kOk + "Content-Length: 5000000\r\n\r\nstray", false, 4096, HttpMethod::Head);
  EXPECT_EQ(Outcome(response), "200:");
  EXPECT_EQ(response.header, kOk + "Content-Length: 5000000");
}

TEST(HttpResponse, HoldsOneMebibyteAndNoMore) {
  const std::string limit(1'048'576, 'x');
  EXPECT_EQ(Parse(kOk + "Content-Length: 1048576\r\n\r\n" + limit).error, HttpError::None);
  // Whatever follows the declared length in the same read.
  const HttpResponse overlong = Parse(kOk + "Content-Length: 1048576\r\n\r\n" + limit + "x", false,
                                      2 * kMaxHttpResponseBytes);
  EXPECT_EQ(overlong.error, HttpError::None);
  EXPECT_EQ(overlong.body.size(), kMaxHttpResponseBytes);
  EXPECT_EQ(Parse(kOk + "\r\n" + limit).error, HttpError::None);
  EXPECT_EQ(Parse(kOk + "\r\n" + limit + "x").error, HttpError::TooLarge);
  EXPECT_EQ(Parse(kOk + limit).error, HttpError::TooLarge);
}

TEST(HttpResponse, ContentKindFollowsTheTypeLine) {
  const std::pair<std::string, HttpContentKind> cases[] = {
      {"X-Content-Type: text/plain", HttpContentKind::Html},
      {"Content-Type: text/html; charset=utf-8", HttpContentKind::Html},
      {"content-type:text/plain\r\nA: text/html", HttpContentKind::PlainText},
      {"Content-Type: TEXT/PLAIN", HttpContentKind::Other},
      {"Content-Type:", HttpContentKind::Other},
      {"Content-Type: " + std::string(257, 'x'), HttpContentKind::Html},
  };
  for (const auto& [line, kind] : cases) {
    EXPECT_EQ(Parse(kOk + line + "\r\n\r\n").contentKind, kind) << line;
  }
}

}  // namespace
