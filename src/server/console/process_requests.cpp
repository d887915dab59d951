/*
 * Defines the two process-wide request flags, both clear at startup.
 */
#include "server/console/process_requests.h"

std::atomic<bool> StopRequested{false};
std::atomic<bool> GameModeExitRequested{false};
