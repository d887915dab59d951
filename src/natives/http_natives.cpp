/*
 * Passes a script's web request, with its machine and raw arguments, on to the request code for
 * the current script game.
 */
#include "natives/http_natives.h"

#include "server/scripting/script_game.h"
#include "server/scripting/script_http_requests.h"
#include "vm/lib/library_native.h"

namespace {

cell Http(const LibraryCall& call) {
  return StartScriptHttpRequest(CurrentScriptGame(), *call.machine, call.args);
}

constexpr ScriptNativeEntry kHttpNatives[] = {
    LibraryNative<Http>("HTTP"),
};

}  // namespace

std::span<const ScriptNativeEntry> HttpNatives() { return kHttpNatives; }
