/*
 * Forwards each native to the global function of the same name, unpacking the machine and
 * arguments from the `LibraryCall`, and lists both wrappers in a table.
 */
#include "natives/remote_calls.h"

#include "server/scripting/calls_between_scripts.h"
#include "server/scripting/script_game.h"
#include "vm/lib/library_native.h"

namespace {

cell CallRemoteFunction(const LibraryCall& call) {
  // The leading `::` picks the global function rather than this wrapper.
  return ::CallRemoteFunction(CurrentScriptGame(), *call.machine, call.args);
}

cell CallLocalFunction(const LibraryCall& call) {
  return ::CallLocalFunction(*call.machine, call.args);
}

constexpr ScriptNativeEntry kRemoteCallNatives[] = {
    LibraryNative<CallRemoteFunction>("CallRemoteFunction"),
    LibraryNative<CallLocalFunction>("CallLocalFunction"),
};

}  // namespace

std::span<const ScriptNativeEntry> RemoteCallNatives() { return kRemoteCallNatives; }
