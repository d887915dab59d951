// A web server's answer to one script request, as the HTTP client reads it: the input chooses the
// method, the request that was sent, how the stream is cut into reads and whether the server closed
// it, and the target checks what the parser makes of it against the limits that scripts rely on.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "server/scripting/http_request.h"
#include "server/scripting/http_response.h"

namespace {

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The first byte of the input.
constexpr uint8_t kMethodBits = 0x03;
// The stream ends with the server closing it rather than with a failed read or a time-out.
constexpr uint8_t kServerCloses = 0x40;
constexpr uint8_t kWordsRequest = 0x80;

// A read comes again up to three times; for this repeat byte, its copies arrive in one read that
// passes the limit on a response.
constexpr uint8_t kRepeatPastLimit = 255;
constexpr int kMaxRepeats = 3;

// The read, copied until it is longer than any response may be.
std::string PastTheLimit(std::string_view read) {
  std::string copies(read);
  while (!copies.empty() && copies.size() <= kMaxHttpResponseBytes) copies += copies;
  return copies;
}

// Ends the run as a finding: the parser broke a promise of its interface.
void Require(bool condition) {
  if (!condition) std::abort();
}

// The request line and header that the client would have sent first.
void WordRequest(HttpMethod method, FuzzInput& input) {
  const std::string_view url = AsText(input.TakeMessage());
  const std::string_view postData = AsText(input.TakeMessage());
  const std::optional<HttpRequest> request = HttpRequest::ParseUrl(method, url, postData);
  if (!request) return;
  // Every request names the same host as its referer.
  const std::string text = request->Text("localhost");
  // One header that no URL can extend by a line of its own.
  Require(text.find("\r\n\r\n") == text.size() - 4 - request->postData.size());
}

HttpResponse Parse(HttpMethod method, const std::vector<std::string>& reads, bool serverClosed) {
  HttpResponseParser parser(method);
  for (const std::string& read : reads) {
    if (parser.IsDone()) break;
    parser.Feed(read);
  }
  return parser.Finish(serverClosed);
}

void ReadResponse(HttpMethod method, bool serverClosed, FuzzInput& input) {
  std::vector<std::string> reads;
  size_t fed = 0;
  while (!input.IsDone() && fed <= kMaxHttpResponseBytes) {
    // How often the bytes of a read come again, and the read: a long body from a short input.
    const uint8_t repeat = input.TakeByte();
    std::string read(AsText(input.TakeMessage()));
    const int copies = repeat == kRepeatPastLimit ? 1 : 1 + repeat % (kMaxRepeats + 1);
    if (repeat == kRepeatPastLimit) read = PastTheLimit(read);
    for (int count = 0; count < copies; ++count) {
      fed += read.size();
      reads.push_back(read);
    }
  }
  const HttpResponse response = Parse(method, reads, serverClosed);
  Require(response.header.size() + response.body.size() <= fed);
  if (response.error == HttpError::None) {
    Require(response.header.size() >= 4);
    Require(response.body.size() <= kMaxHttpResponseBytes);
    // Three characters as a number, whatever they are.
    Require(response.statusCode >= -99 && response.statusCode <= 999);
  } else {
    Require(response.statusCode == 0);
  }
  for (const std::string_view name : {"CONTENT-LENGTH:", "content-type:", "Location:", ""}) {
    if (const auto value = response.HeaderValue(name)) Require(value->size() <= 256);
  }

  // The same stream in one read: a script sees the same answer, however the network cut it.
  std::string stream;
  for (const std::string& read : reads) stream += read;
  const HttpResponse whole = Parse(method, {stream}, serverClosed);
  Require(whole.error == response.error);
  if (response.error == HttpError::None) {
    Require(whole.statusCode == response.statusCode && whole.contentKind == response.contentKind);
    Require(whole.header == response.header && whole.body == response.body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input({data, size});
  const uint8_t choice = input.TakeByte();
  // Any number, as a script may pass one; only three are methods.
  const auto method = static_cast<HttpMethod>(choice & kMethodBits);
  if (choice & kWordsRequest) {
    WordRequest(method, input);
  } else {
    ReadResponse(method == static_cast<HttpMethod>(0) ? HttpMethod::Get : method,
                 (choice & kServerCloses) != 0, input);
  }
  return 0;
}
