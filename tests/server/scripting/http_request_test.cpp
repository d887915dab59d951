/*
 * Pins down how a script's URL is split into host, port and path, and which requests are refused
 * before anything is sent. Parsing yields no value on refusal, so oversized parts are turned down
 * rather than shortened.
 */
#include "server/scripting/http_request.h"

#include <gtest/gtest.h>

namespace {

bool IsAccepted(const std::string& url, HttpMethod method = HttpMethod::Get, size_t postBytes = 0) {
  return HttpRequest::ParseUrl(method, url, std::string(postBytes, 'p')).has_value();
}

TEST(HttpRequest, SplitsTheUrlAndInterpretsNothingElse) {
  // A colon counts only before the first slash. Digits are read up to the "x" and the rest is
  // dropped, and a scheme is taken for a host with no port digits, hence 0.
  const struct {
    const char* url;
    const char* host;
    uint16_t port;
    const char* path;
  } cases[] = {
      {"example.com", "example.com", 80, "/"},
      {"example.com:8080/a?b=c", "example.com", 8080, "/a?b=c"},
      {"example.com/a:1/%s", "example.com", 80, "/a:1/%s"},
      {"example.com:65535x", "example.com", 65535, "/"},
      {"http://example.com/a", "http", 0, "//example.com/a"},
  };
  for (const auto& [url, host, port, path] : cases) {
    const HttpRequest request = HttpRequest::ParseUrl(HttpMethod::Get, url, "").value();
    EXPECT_EQ(request.host, host) << url;
    EXPECT_EQ(request.port, port) << url;
    EXPECT_EQ(request.path, path) << url;
  }
}

TEST(HttpRequest, RefusesWhatItWouldHaveToCutOrWhatAddsLines) {
  // With its slash the longest accepted path has 2047 characters.
  EXPECT_TRUE(IsAccepted("h/" + std::string(2046, 'u')));
  EXPECT_FALSE(IsAccepted("h/" + std::string(2047, 'u')));
  EXPECT_TRUE(IsAccepted(std::string(256, 'h')));
  EXPECT_FALSE(IsAccepted(std::string(257, 'h')));
  EXPECT_TRUE(IsAccepted("h", HttpMethod::Post, 8192));
  EXPECT_FALSE(IsAccepted("h", HttpMethod::Post, 8193));
  // Form data counts only for a POST.
  EXPECT_TRUE(IsAccepted("h", HttpMethod::Get, 8193));

  // The last number is 2^32 + 80 and would pass as port 80 if it wrapped around.
  for (const char* url : {"h/a\rb", "h/a\nb", "h\n/", "h:65536", "h:4294967376/"}) {
    EXPECT_FALSE(IsAccepted(url)) << url;
  }
  EXPECT_FALSE(IsAccepted("h", HttpMethod{0}));
  EXPECT_FALSE(IsAccepted("h", HttpMethod{4}));
}

}  // namespace
