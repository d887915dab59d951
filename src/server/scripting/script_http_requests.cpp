#include "server/scripting/script_http_requests.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "server/scripting/script_arguments.h"
#include "server/scripting/script_call.h"
#include "server/scripting/script_game.h"

namespace {

void RequestThreadMain(std::shared_ptr<ScriptHttpRequest> record) {
  record->state.store(ScriptHttpRequest::kRunning, std::memory_order_relaxed);
  record->client.Run(record->type, record->url, record->data, ScriptHttpRequests::kRefererHost);
  record->state.store(ScriptHttpRequest::kDone, std::memory_order_release);
}

bool StartRequestThread(std::shared_ptr<ScriptHttpRequest> record) {
  try {
    std::thread(RequestThreadMain, std::move(record)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// The status code when a response came, else the client's error.
cell ResponseCode(const HttpResponse& response) {
  return response.error == HttpError::None ? response.statusCode
                                           : static_cast<cell>(response.error);
}

}  // namespace

ScriptHttpRequests::ScriptHttpRequests(HttpTiming timing) : timing_(timing) {}

bool ScriptHttpRequests::AddRequest(int32_t index, int32_t type, std::string_view url,
                                    std::string_view data, const char* bindAddress,
                                    ScriptMachine* script, std::string_view callbackName) {
  const auto free = std::ranges::find(slots_, nullptr);
  if (free == slots_.end() || callbackName.size() > kMaxCallbackNameLength) return false;
  const auto method = static_cast<HttpMethod>(type);
  // Refused here, before a slot is taken, rather than by the worker.
  if (!HttpRequest::ParseUrl(method, url, data)) return false;

  auto record = std::make_shared<ScriptHttpRequest>(index, method, url, data, bindAddress, timing_);
  record->callbackName = callbackName;
  record->script = script;
  // Taken here, so that the worker never reads the clock's owner, which may be gone.
  record->startTime = GetClockMs();
  if (!StartRequestThread(record)) return false;
  *free = std::move(record);
  return true;
}

void ScriptHttpRequests::ProcessHttpRequests() {
  for (std::shared_ptr<ScriptHttpRequest>& slot : slots_) {
    if (!slot || slot->state.load(std::memory_order_acquire) != ScriptHttpRequest::kDone) {
      continue;
    }
    // Freed before the call, which may start a request in this very slot.
    const std::shared_ptr<ScriptHttpRequest> record = std::move(slot);
    slot = nullptr;
    Deliver(*record);
  }
}

void ScriptHttpRequests::Deliver(const ScriptHttpRequest& record) {
  if (record.script == nullptr || record.callbackName.empty()) return;
  ScriptMachine& machine = *record.script;
  const std::optional<int> callback = FindPublic(machine, record.callbackName.c_str());
  if (!callback) return;

  const HttpResponse& response = record.client.Response();
  // The script's strings end at the first zero byte.
  const std::string_view body =
      response.error == HttpError::None ? std::string_view(response.body.c_str()) : "";
  {
    ScriptCall call(machine);
    call.PushText(body);
    call.PushValue(ResponseCode(response));
    call.PushValue(record.index);
    if (!call.Failed()) {
      call.Exec(*callback);
      return;
    }
  }
  // A body too big for the script's heap: what the script is told is that it was too large.
  ScriptCall call(machine);
  call.PushText("");
  call.PushValue(static_cast<cell>(HttpError::TooLarge));
  call.PushValue(record.index);
  call.Exec(*callback);
}

void ScriptHttpRequests::ForgetScript(const ScriptMachine* script) {
  for (const std::shared_ptr<ScriptHttpRequest>& slot : slots_) {
    if (slot && slot->script == script) slot->script = nullptr;
  }
}

int ScriptHttpRequests::Count() const {
  return static_cast<int>(
      std::ranges::count_if(slots_, [](const auto& slot) { return slot != nullptr; }));
}

cell StartScriptHttpRequest(ScriptGame* game, ScriptMachine& caller, NativeArgs args) {
  ScriptHttpRequests* const requests = game ? game->HttpRequests() : nullptr;
  if (requests == nullptr) return 0;
  const std::string url = TextArgument(caller, args, 3);
  if (url.empty()) return 0;
  return requests->AddRequest(args[1], args[2], url, TextArgument(caller, args, 4),
                              /*bindAddress=*/nullptr, &caller, TextArgument(caller, args, 5));
}
