// Digests for scripts: `SHA256_PassHash` stands among the game natives; `WP_Hash` has a table of
// its own that the server's loaders do not bind, so that a plug-in may offer that name.
#pragma once

#include <span>

#include "vm/machine.h"

std::span<const ScriptNativeEntry> HashNatives();

// `WP_Hash`, then an entry whose name and function are null.
std::span<const ScriptNativeEntry> WhirlpoolNativeTable();
int RegisterWhirlpoolNative(ScriptMachine* machine);
// Nothing to undo. Returns 0.
int CleanupWhirlpoolNative(ScriptMachine* machine);
