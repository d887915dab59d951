#include "vm/lib/script_path.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr size_t kLongestPath = 4095;
constexpr size_t kNone = std::string_view::npos;

std::string BaseFolder() {
  for (const char* variable : {"AMXFILE", "tmp", "temp", "tmpdir"}) {
    if (const char* folder = std::getenv(variable)) return folder;
  }
  return {};
}

// The whole text when `position` is none.
std::string_view After(std::string_view text, size_t position) {
  return position == kNone ? text : text.substr(position + 1);
}

// Scripts rely on a drive, a server or a root being cut off rather than refused.
std::string_view WithoutRoot(std::string_view name) {
  if (name.find(':') != kNone) {
    name = After(name, name.rfind(':'));
    name = After(name, name.find('|'));
    return name.substr(std::min(name.find_first_not_of('/'), name.size()));
  }
  if (name.starts_with("//")) {
    const size_t serverEnd = name.find('/', 2);
    return serverEnd == kNone ? std::string_view() : After(name, serverEnd);
  }
  return name.substr(name.starts_with('/') ? 1 : 0);
}

bool LiesBelowItsFolder(std::string_view name) {
  const std::string_view last = After(name, name.rfind('/'));
  return name.find_first_not_of('/') != kNone && name.find("./") == kNone && last != "." &&
         last != "..";
}

}  // namespace

std::optional<std::string> ResolveScriptPath(std::string_view name) {
  // The system would stop at a zero, and so open a name that was never tested.
  name = WithoutRoot(name.substr(0, name.find('\0')));
  std::string path = BaseFolder();
  if (path.empty() || !LiesBelowItsFolder(name)) return std::nullopt;
  if (!path.ends_with('/')) path += '/';
  path += name;
  if (path.size() > kLongestPath) return std::nullopt;
  return path;
}
