// Ports for tests that run side by side. Any thread may ask for one.
#pragma once

#include <cstdint>

// A port that is free for both UDP and TCP. The system gives it to no unbound socket, and no other
// caller on this machine gets it while this process lives, even when it is bound with SO_REUSEADDR.
uint16_t FreePort();
