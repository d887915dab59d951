// Confines the file names that scripts give to one base folder: the one that the environment
// variable AMXFILE names or, when that is not set, "tmp", "temp" or "tmpdir".
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Nothing when there is no base folder, the name does not lie below it, or the path is too long.
std::optional<std::string> ResolveScriptPath(std::string_view name);
