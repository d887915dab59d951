// The web requests that scripts have started with `HTTP`, at most 200 at once. Each runs on a
// detached thread of its own, so that a slow server never holds up the game; the main thread hands
// every finished one to its script's public once per tick and frees its slot.
//
// The main thread and a request's worker share only the request's record, and after the worker has
// started they both touch only its state: the worker alone uses the client and reads the request,
// and it publishes the state `kDone` last, after which it touches nothing. Each record is shared
// between its slot and its worker, so a table destroyed with requests in flight neither waits for
// them nor pulls the record from under a worker: the last of the two to let go frees it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "server/scripting/http_client.h"
#include "vm/script_memory.h"

class ScriptGame;

struct ScriptHttpRequest {
  enum State : int32_t { kQueued = 1, kRunning = 2, kDone = 3 };

  ScriptHttpRequest(int32_t scriptIndex, HttpMethod method, std::string_view requestUrl,
                    std::string_view postData, const char* bindAddress, HttpTiming timing)
      : client(bindAddress, timing),
        index(scriptIndex),
        type(method),
        url(requestUrl),
        data(postData) {}

  HttpClient client;
  std::atomic<int32_t> state{kQueued};
  // What the script gave, handed back as the callback's first argument.
  const int32_t index;
  const HttpMethod type;
  const std::string url;
  const std::string data;
  // The remaining fields belong to the main thread alone.
  // Empty when the script named no public; the result is then dropped.
  std::string callbackName;
  // Null once the script has been unloaded.
  ScriptMachine* script = nullptr;
  NetTime startTime = 0;
};

class ScriptHttpRequests {
 public:
  static constexpr int kMaxRequests = 200;
  // Longer names are refused rather than cut, which would call another public.
  static constexpr size_t kMaxCallbackNameLength = 39;
  // Every request names this host in its Referer line.
  static constexpr char kRefererHost[] = "localhost";

  // `timing` is every request's; tests shorten the read time-out.
  explicit ScriptHttpRequests(HttpTiming timing = {});
  // Releases the table's share of each record. Workers still running finish unobserved.
  ~ScriptHttpRequests() = default;

  ScriptHttpRequests(const ScriptHttpRequests&) = delete;
  ScriptHttpRequests& operator=(const ScriptHttpRequests&) = delete;

  // Queues the request in the lowest free slot and starts its worker. False, and no slot taken,
  // when the table is full, the request is one that `HttpRequest::ParseUrl` refuses, the callback
  // name is over 39 characters, or the worker cannot be started. An empty callback name runs the
  // request and drops its result.
  bool AddRequest(int32_t index, int32_t type, std::string_view url, std::string_view data,
                  const char* bindAddress, ScriptMachine* script, std::string_view callbackName);

  // Hands each finished request, slot by slot, to its script's public (index, response_code,
  // data[]) and frees its slot. The public may start requests and unload scripts.
  void ProcessHttpRequests();

  // The script is being unloaded: its requests run on, and their results are dropped.
  void ForgetScript(const ScriptMachine* script);

  int Count() const;
  // The record in `slot`, or null when the slot is free.
  const ScriptHttpRequest* Slot(int slot) const { return slots_[slot].get(); }

 private:
  void Deliver(const ScriptHttpRequest& record);

  const HttpTiming timing_;
  std::array<std::shared_ptr<ScriptHttpRequest>, kMaxRequests> slots_;
};

// What the native `HTTP`(index, type, url[], data[], callback[]) does for `caller`: 1 when the
// request is queued, else 0, also with no game or no URL. An empty data or callback text counts as
// none.
cell StartScriptHttpRequest(ScriptGame* game, ScriptMachine& caller, NativeArgs args);
