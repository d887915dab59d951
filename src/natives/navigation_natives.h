// The natives of a player's navigation aids: his checkpoint and race checkpoint, which the server
// keeps and tests against each reported position, and his map icons, the marker colours and the
// name tags of others as he sees them, which only his client keeps.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> NavigationNatives();
