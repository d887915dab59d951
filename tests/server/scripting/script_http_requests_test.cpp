#include "server/scripting/script_http_requests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "support/base/fake_hosts.h"
#include "support/base/wait_until.h"
#include "support/net/scripted_tcp_server.h"
#include "tests/server/scripting/script_host_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAreArray;

constexpr char kHeaderEnd[] = "\r\n\r\n";

// A web server whose answer depends on the path that it is asked for. "/wait" answers only once
// `released` is set; "/stall" never answers.
struct WebServer {
  WebServer()
      : server([this](TcpDialogue& client) {
          const std::string header = client.ReadThrough(kHeaderEnd);
          const std::string path = header.substr(0, header.find(" HTTP/"));
          if (path.starts_with("POST")) client.Read(3);
          if (path.ends_with(" /ok")) {
            client.Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n");
            if (!path.starts_with("HEAD")) client.Send("body");
            client.WaitForClose();
          } else if (path.ends_with(" /echo")) {
            client.Send("HTTP/1.0 201 Created\r\n\r\n" + header.substr(0, header.find('\r')));
          } else if (path.ends_with(" /wait")) {
            while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            client.Send("HTTP/1.0 404 Not Found\r\n\r\nno");
          } else if (path.ends_with(" /stall")) {
            client.WaitForClose();
          } else if (path.ends_with(" /short")) {
            client.Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc");
          } else if (path.ends_with(" /nonsense")) {
            client.Send("SSH-2.0 hello\r\n\r\nxyz");
          } else if (path.ends_with(" /huge")) {
            client.Send("HTTP/1.0 200 OK\r\n\r\n" + std::string(20'000, 'x'));
          } else if (path.ends_with(" /zero")) {
            client.Send(std::string("HTTP/1.0 200 OK\r\n\r\nab\0cd", 24));
          }
        }) {}

  std::string Url(std::string_view path) const { return server.HostAndPort() + std::string(path); }

  std::atomic<bool> released = false;
  ScriptedTcpServer server;
};

// A gamemode whose "OnResponse" notes its three arguments: (index, code) and then the text.
struct HttpGame : FakeScriptGame {
  static ScriptBuilder Script() {
    ScriptBuilder script;
    script.Public("OnResponse").Call("Note", Param(0), Param(1)).Call("NoteText", Param(2));
    return script;
  }

  explicit HttpGame(const ScriptBuilder& script = Script(), HttpTiming timing = {})
      : mode(StartGameMode(script)) {
    httpRequests = std::make_unique<ScriptHttpRequests>(timing);
  }

  bool Add(int index, int type, const std::string& url, const std::string& data = "",
           const std::string& callback = "OnResponse") {
    return httpRequests->AddRequest(index, type, url, data, nullptr, &mode.Machine(), callback);
  }

  // Runs the per-tick pass until `count` answers have been noted, and gives them as
  // "index code text".
  std::vector<std::string> Answers(size_t count) {
    EXPECT_TRUE(WaitUntil([&] {
      httpRequests->ProcessHttpRequests();
      return noted.size() >= 2 * count;
    }));
    std::vector<std::string> answers;
    for (size_t at = 0; at + 1 < noted.size(); at += 2) {
      const std::vector<cell>& values = noted[at].values;
      answers.push_back(std::to_string(values.at(0)) + " " + std::to_string(values.at(1)) + " " +
                        noted[at + 1].text);
    }
    noted.clear();
    return answers;
  }

  bool AllDone() {
    return WaitUntil([&] {
      httpRequests->ProcessHttpRequests();
      return httpRequests->Count() == 0;
    });
  }

  GameMode& mode;
};

TEST(ScriptHttpRequests, AScriptFetchesGetPostAndHeadThroughTheNative) {
  WebServer web;
  ScriptBuilder script = HttpGame::Script();
  script.Variable("ok", web.Url("/ok"));
  script.Variable("echo", web.Url("/echo"));
  script.Public("Start")
      .Call("HTTP", 1, 1, Global("ok"), "", "OnResponse")
      .Call("Note", LastResult())
      .Call("HTTP", 2, 2, Global("echo"), "a=b", "OnResponse")
      .Call("Note", LastResult())
      .Call("HTTP", 3, 3, Global("ok"), "", "OnResponse")
      .Call("Note", LastResult())
      // Queued without a callback or with one that the script lacks, and answered to nobody.
      .Call("HTTP", 4, 1, Global("ok"), "", "")
      .Call("Note", LastResult())
      .Call("HTTP", 5, 1, Global("ok"), "", "Missing")
      .Call("Note", LastResult())
      .Call("HTTP", 6, 1, "", "", "OnResponse")
      .Call("Note", LastResult());
  HttpGame game(script);
  game.mode.CallPublic("Start");
  EXPECT_THAT(game.noted, ElementsAre(Values({1}), Values({1}), Values({1}), Values({1}),
                                      Values({1}), Values({0})));
  EXPECT_EQ(game.httpRequests->Count(), 5);
  game.noted.clear();

  EXPECT_THAT(game.Answers(3),
              UnorderedElementsAreArray({"1 200 body", "2 201 POST /echo HTTP/1.0", "3 200 "}));
  EXPECT_TRUE(game.AllDone());
  EXPECT_THAT(game.noted, IsEmpty());
}

TEST(ScriptHttpRequests, TellTheScriptWhatWentWrongWithAnEmptyText) {
  const FakeHosts hosts;
  WebServer web;
  const LoopbackTcpPort refusing;
  // A stall ends in a second.
  HttpGame game(HttpGame::Script(), {.readTimeoutMs = 1000});
  const struct {
    std::string url;
    int code;
  } cases[] = {
      {"nowhere.test/", 1},
      {refusing.HostAndPort(), 3},
      {web.Url("/stall"), 6},
      {web.Url("/short"), 6},
      {web.Url("/nonsense"), 6},
      // Too big for the script's heap.
      {web.Url("/huge"), 5},
  };
  std::vector<std::string> expected;
  for (int index = 0; index < static_cast<int>(std::size(cases)); ++index) {
    EXPECT_TRUE(game.Add(index, 1, cases[index].url)) << cases[index].url;
    expected.push_back(std::to_string(index) + " " + std::to_string(cases[index].code) + " ");
  }
  // The script's strings end at a zero byte.
  EXPECT_TRUE(game.Add(9, 1, web.Url("/zero")));
  expected.push_back("9 200 ab");
  EXPECT_THAT(game.Answers(expected.size()), UnorderedElementsAreArray(expected));
}

TEST(ScriptHttpRequests, RefuseARequestThatCannotBeSentAsMeantAndTakeNoSlot) {
  const FakeHosts hosts;
  HttpGame game;
  const std::string host = "127.0.0.1:1";
  const struct {
    int type;
    std::string url;
    std::string data;
    std::string callback;
  } refused[] = {
      {1, host + "/a\r\nX-Injected: 1", "", "OnResponse"},
      {1, host + "/\n", "", "OnResponse"},
      {1, host + "/" + std::string(2048 - host.size(), 'p'), "", "OnResponse"},
      {1, std::string(257, 'h') + "/", "", "OnResponse"},
      {2, host + "/", std::string(8193, 'd'), "OnResponse"},
      {1, "127.0.0.1:65536/", "", "OnResponse"},
      {0, host + "/", "", "OnResponse"},
      {4, host + "/", "", "OnResponse"},
      {1, host + "/", "", std::string(40, 'c')},
  };
  for (const auto& request : refused) {
    EXPECT_FALSE(game.Add(7, request.type, request.url, request.data, request.callback))
        << request.url.substr(0, 40) << " " << request.type;
  }
  EXPECT_EQ(game.httpRequests->Count(), 0);

  // Each limit itself is allowed.
  EXPECT_TRUE(game.Add(7, 1, host + "/" + std::string(2047 - host.size(), 'p')));
  EXPECT_TRUE(game.Add(7, 2, std::string(256, 'h') + ":1/", std::string(8192, 'd')));
  EXPECT_TRUE(game.Add(7, 1, "127.0.0.1:65535/", "", std::string(39, 'c')));
  EXPECT_EQ(game.httpRequests->Count(), 3);
  EXPECT_TRUE(game.AllDone());
}

TEST(ScriptHttpRequests, HoldTwoHundredInFlightAndReuseTheLowestFreeSlot) {
  WebServer web;
  HttpGame game;
  for (int index = 0; index < ScriptHttpRequests::kMaxRequests; ++index) {
    ASSERT_TRUE(game.Add(index, 1, web.Url("/wait")));
  }
  EXPECT_FALSE(game.Add(200, 1, web.Url("/wait")));
  // The pass does not wait for the network.
  game.httpRequests->ProcessHttpRequests();
  EXPECT_EQ(game.httpRequests->Count(), 200);

  web.released = true;
  std::vector<std::string> expected;
  for (int index = 0; index < 200; ++index) expected.push_back(std::to_string(index) + " 404 no");
  EXPECT_THAT(game.Answers(200), UnorderedElementsAreArray(expected));
  EXPECT_EQ(game.httpRequests->Count(), 0);
  EXPECT_TRUE(game.Add(1, 1, web.Url("/ok")));
  EXPECT_NE(game.httpRequests->Slot(0), nullptr);
  EXPECT_TRUE(game.Add(1, 1, web.Url("/ok")));
  EXPECT_THAT(game.Answers(2), ElementsAre("1 200 body", "1 200 body"));
}

TEST(ScriptHttpRequests, DropTheAnswersOfAnUnloadedScript) {
  WebServer web;
  HttpGame game;
  ScriptBuilder script = HttpGame::Script();
  script.Variable("url", web.Url("/wait"));
  script.Public("OnFilterScriptInit").Call("HTTP", 1, 1, Global("url"), "", "OnResponse");
  ASSERT_TRUE(game.LoadFilterScript(script, "first"));
  ASSERT_TRUE(game.filterScripts->UnloadFilterScriptByName("first"));
  // Another script in its place has the same public.
  ScriptBuilder next = HttpGame::Script();
  ASSERT_TRUE(game.LoadFilterScript(next, "second"));
  EXPECT_TRUE(game.Add(2, 1, web.Url("/wait")));

  web.released = true;
  EXPECT_THAT(game.Answers(1), ElementsAre("2 404 no"));
  EXPECT_TRUE(game.AllDone());
  EXPECT_THAT(game.noted, IsEmpty());
}

TEST(ScriptHttpRequests, LetRequestsInFlightOutliveTheTable) {
  WebServer web;
  HttpGame game;
  for (int index = 0; index < 10; ++index) ASSERT_TRUE(game.Add(index, 1, web.Url("/wait")));
  ASSERT_TRUE(WaitUntil([&] { return web.server.Transcripts().size() == 10; }));
  game.httpRequests.reset();
  // The workers finish against records that only they still hold.
  web.released = true;
}

}  // namespace
