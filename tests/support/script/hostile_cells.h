// Argument values that a native must survive: signs, extremes, and addresses in the free gap and
// around the top of the stack, which lies 16 KiB above the few bytes of data that the scripts of
// the sweeps have.
#pragma once

#include <climits>

#include "vm/machine_types.h"

inline constexpr cell kHostileCells[] = {0,
                                         -1,
                                         -4,
                                         1,
                                         3,
                                         63,
                                         INT_MIN,
                                         INT_MAX,
                                         1 << 30,
                                         8 * 1024,
                                         16 * 1024 + 60,
                                         16 * 1024 + 63,
                                         16 * 1024 + 64,
                                         INT_MAX - 3};
