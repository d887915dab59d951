// The bytes that the process holds on its heap now, for a check that a run gives back what it took.
// Under AddressSanitizer its allocator says; elsewhere the C library's.
#pragma once

#include <cstddef>

size_t AllocatedBytes();
