// The natives that tell scripts about players' connections and the server's traffic. The network
// thread updates the counters while these read them, so a figure may mix two moments.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> NetworkStatsNatives();
