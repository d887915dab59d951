// The natives that call a public by name at once: `CallRemoteFunction` in every script that has
// it, `CallLocalFunction` in the calling script.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> RemoteCallNatives();
