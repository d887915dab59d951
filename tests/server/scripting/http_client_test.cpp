/*
 * Runs the HTTP client against small servers on the loopback interface, each played by a lambda
 * that reads, answers, stalls or breaks off as the case needs. FakeHosts supplies the name
 * lookups, so no outside network takes part. A run returns an HttpError and leaves status and body
 * in Response(), and the server's transcripts show what really went over the wire. Servers are
 * declared before the clients that use their port.
 */
#include "server/scripting/http_client.h"

#include <gmock/gmock.h>
#include <pthread.h>

#include <atomic>
#include <csignal>

#include "base/clock.h"
#include "support/base/fake_hosts.h"
#include "support/base/wait_until.h"
#include "support/net/scripted_tcp_server.h"

namespace {

// The blank line that ends a request's header; a server that reads through it has the whole header
// before it answers.
constexpr char kHeaderEnd[] = "\r\n\r\n";

// The last argument ends up in the Referer line, and the empty one is the data that only a POST
// would send.
HttpError Get(HttpClient& client, const std::string& url) {
  return client.Run(HttpMethod::Get, url, "", "localhost");
}

// The server never closes, so a client that waits for that runs into the test's own time limit.
TEST(HttpClient, SendsEachMethodAndEndsWithTheResponse) {
  const FakeHosts hosts{{"web.test", "127.0.0.1"}};
  ScriptedTcpServer server([](TcpDialogue& client) {
    const std::string header = client.ReadThrough(kHeaderEnd);
    // The form data "x=1&y=2" is 7 bytes long and follows the header, so it needs a read of its
    // own to get into the transcript.
    if (header.starts_with("POST")) client.Read(7);
    // HEAD gets the same Content-Length of 4 but no body, so a client that trusted the length
    // alone would wait for bytes that never come.
    client.Send("HTTP/1.0 201 Created\r\nContent-Length: 4\r\n\r\n");
    if (!header.starts_with("HEAD")) client.Send("body");
    client.WaitForClose();
  });
  // The "%s" must arrive unchanged, which it would not if the URL were ever used as a format
  // string.
  const std::string url = "web.test:" + std::to_string(server.Port()) + "/a?b=%s";

  for (const HttpMethod method : {HttpMethod::Get, HttpMethod::Post, HttpMethod::Head}) {
    HttpClient client(nullptr, {.readTimeoutMs = 600'000});
    EXPECT_EQ(client.Run(method, url, "x=1&y=2", "localhost"), HttpError::None);
    EXPECT_EQ(client.Response().statusCode, 201);
    EXPECT_EQ(client.Response().body, method == HttpMethod::Head ? "" : "body");
  }

  const std::string common =
      " /a?b=%s HTTP/1.0\r\nAccept: */*\r\nUser-Agent: VELK/0.3\r\nReferer: http://localhost\r\n"
      "Host: web.test\r\n";
  // All three runs were given form data, but only the POST sends it along with its two content
  // lines. The Host line leaves out the port.
  EXPECT_THAT(server.Transcripts(),
              testing::ElementsAre("GET" + common + "\r\n",
                                   "POST" + common +
                                       "Content-type: application/x-www-form-urlencoded\r\n"
                                       "Content-length: 7\r\n\r\nx=1&y=2",
                                   "HEAD" + common + "\r\n"));
}

TEST(HttpClient, ConnectsFromItsBindAddress) {
  const FakeHosts hosts{{"self.test", "127.0.0.9"}};
  // The server answers with the address it sees, which makes the binding visible. The header ends
  // in bare line feeds, and the client has to accept that too.
  ScriptedTcpServer server(
      [](TcpDialogue& client) { client.Send("HTTP/1.0 200 OK\n\n" + client.ClientAddress()); });
  HttpClient client("self.test");
  EXPECT_EQ(Get(client, server.HostAndPort()), HttpError::None);
  EXPECT_EQ(client.Response().body, "127.0.0.9");
}

TEST(HttpClient, TellsWhyNoRequestWentOut) {
  const FakeHosts hosts;
  const LoopbackTcpPort refusing;
  ScriptedTcpServer server([](TcpDialogue&) {});
  // The failures come from different stages: looking up either name, binding to an address this
  // machine does not have, connecting to a port that refuses, and a URL whose line break would add
  // a header line.
  const struct {
    const char* bindAddress;
    std::string url;
    HttpError error;
  } cases[] = {
      {nullptr, "unknown.test/", HttpError::UnknownHost},
      {"unknown.test", server.HostAndPort(), HttpError::UnknownHost},
      {"192.0.2.1", server.HostAndPort(), HttpError::CannotConnect},
      {nullptr, refusing.HostAndPort(), HttpError::CannotConnect},
      {nullptr, server.HostAndPort() + "/\r\nCookie: a", HttpError::CannotSend},
  };
  for (const auto& [bindAddress, url, error] : cases) {
    HttpClient client(bindAddress);
    EXPECT_EQ(Get(client, url), error) << url;
  }
  EXPECT_THAT(server.Transcripts(), testing::IsEmpty());
}

TEST(HttpClient, ABodyCutOffByAStallOrAResetIsNoSuccess) {
  // Without a Content-Length, only an orderly close marks the end of the body. One server goes
  // silent until the client gives up, the other resets the connection.
  for (const auto breakOff : {&TcpDialogue::WaitForClose, &TcpDialogue::Reset}) {
    ScriptedTcpServer server([breakOff](TcpDialogue& client) {
      client.ReadThrough(kHeaderEnd);
      client.Send("HTTP/1.0 200 OK\r\n\r\nthe first half");
      (client.*breakOff)();
    });
    // A short timeout, because the stalling case lasts until it expires.
    HttpClient client(nullptr, {.readTimeoutMs = 100});
    EXPECT_EQ(Get(client, server.HostAndPort()), HttpError::Malformed);
  }
}

TEST(HttpClient, WaitsTwentySecondsForEachRead) {
  // The stall above shows the unit: milliseconds. A server that stalls holds a slot no longer.
  EXPECT_EQ(HttpTiming{}.readTimeoutMs, 20'000);
}

TEST(HttpClient, GivesUpOnAnEndlessBody) {
  // No length is announced and the server sends until its connection fails, so only the client's
  // own limit on size can end the run.
  ScriptedTcpServer server([](TcpDialogue& client) {
    client.Send("HTTP/1.0 200 OK\r\n\r\n");
    while (client.Send(std::string(65536, 'x'))) continue;
  });
  HttpClient client(nullptr, {.pauseMs = 0});
  EXPECT_EQ(Get(client, server.HostAndPort()), HttpError::TooLarge);
}

TEST(HttpClient, ASignalDoesNotEndTheRequest) {
#ifdef __i386__
  GTEST_SKIP() << "After a signal handler, qemu-i386 gives a thread the storage of another.";
#endif
  // The handler does nothing, but it has to be there: by default this signal ends the process.
  const auto previous = std::signal(SIGUSR1, [](int) {});
  // The capture is evaluated on the test's own thread, the one that will wait inside Run, so the
  // signals hit the client and not the server.
  ScriptedTcpServer server([reader = pthread_self()](TcpDialogue& client) {
    client.ReadThrough(kHeaderEnd);
    for (int i = 0; i < 10; ++i) {
      pthread_kill(reader, SIGUSR1);
      // The pause keeps the signals apart, since further ones of the same kind merge while one is
      // pending.
      SleepMs(1);
    }
    client.Send("HTTP/1.0 200 OK\r\n\r\n");
  });
  HttpClient client;
  EXPECT_EQ(Get(client, server.HostAndPort()), HttpError::None);
  std::signal(SIGUSR1, previous);
}

TEST(HttpClient, ManyRunAtOnce) {
  constexpr int kClients = 16;
  const FakeHosts hosts{{"web.test", "127.0.0.1"}};
  // No server dialogue answers until all 16 requests have arrived, so clients that ran one after
  // another would never get past the wait.
  std::atomic<int> waiting = 0;
  ScriptedTcpServer server([&](TcpDialogue& client) {
    client.ReadThrough("GET /");
    ++waiting;
    EXPECT_TRUE(WaitUntil([&] { return waiting == kClients; }));
    // The first read stopped after the slash, so this one returns the client's name with the space
    // behind it, such as "7 ". An answer delivered to the wrong client would show.
    client.Send("HTTP/1.0 200 OK\r\n\r\n" + client.ReadThrough(" "));
  });

  // Declared last, the threads are joined before the server and the counter they use are
  // destroyed.
  std::vector<std::jthread> workers;
  for (int i = 0; i < kClients; ++i) {
    workers.emplace_back([&, name = std::to_string(i)] {
      HttpClient client;
      Get(client, "web.test:" + std::to_string(server.Port()) + "/" + name);
      EXPECT_EQ(client.Response().body, name + " ");
    });
  }
}

}  // namespace
