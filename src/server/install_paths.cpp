/*
 * Cuts and joins paths purely as text, at their slashes; where a cut leaves nothing, `OrRoot`
 * turns the result into "/".
 */
#include "server/install_paths.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

std::nullopt_t ReportNull(const char* function, const char* argument) {
  std::fprintf(stderr, "** Paths (%s): assertion %s != (char *) NULL failed\n", function, argument);
  return std::nullopt;
}

// The whole path when it has no '/'.
std::string_view BeforeLastSlash(std::string_view path) { return path.substr(0, path.rfind('/')); }

std::string OrRoot(std::string_view path) { return std::string(path.empty() ? "/" : path); }

}  // namespace

std::string path_concat(const char* first, const char* second) {
  return std::string(first != nullptr ? first : "") + (second != nullptr ? second : "");
}

std::optional<std::string> path_strndup(const char* text, size_t maxLength) {
  if (text == nullptr) return ReportNull(__func__, "str");
  // Reads at most `maxLength` bytes, so a text that long needs no terminator.
  return std::string(text, strnlen(text, maxLength));
}

std::optional<std::string> path_extract_dir(const char* path) {
  if (path == nullptr) return ReportNull(__func__, "path");
  if (std::strchr(path, '/') == nullptr) return ".";
  // Repeated slashes go too: "/usr/bin//prog" first gives "/usr/bin/", then "/usr/bin". For
  // "/prog" nothing remains, which becomes the root.
  std::string_view folder = BeforeLastSlash(path);
  while (folder.ends_with('/')) folder.remove_suffix(1);
  return OrRoot(folder);
}

std::optional<std::string> path_extract_prefix(const char* path) {
  if (path == nullptr) return ReportNull(__func__, "path");
  return OrRoot(BeforeLastSlash(BeforeLastSlash(path)));
}
