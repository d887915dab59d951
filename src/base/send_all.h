// Sending on a blocking stream socket. Any thread may call it.
#pragma once

#include <string_view>

#include "base/file_descriptor.h"

// Sends until every byte is out. A peer that has gone gives false, not SIGPIPE.
[[nodiscard]] bool SendAll(const FileDescriptor& socket, std::string_view bytes);
