#include "net_extensions/files/file_path.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/file.h"
#include "base/file_search.h"

namespace {

// Room for the longest directory that `DirectoryExists` searches, its slash and the pattern.
constexpr size_t kSearchTextBytes = 560;
constexpr std::string_view kEveryNameWithADot = "*.*";

bool MakeDirectory(const std::string& path) {
  return mkdir(path.c_str(), kDirectoryMode) == 0 || errno == EEXIST;
}

// Makes the directories up to each separator, and returns the path with slashes only.
std::string MakeParentDirectories(std::string_view path) {
  std::string rewritten(path);
  for (size_t index = 0; index < rewritten.size(); ++index) {
    if (!IsSlash(rewritten[index])) continue;
    rewritten[index] = '/';
    // A failure here shows when the file or the final directory is made.
    if (index > 0) MakeDirectory(rewritten.substr(0, index));
  }
  return rewritten;
}

}  // namespace

bool IsSlash(char character) { return character == '/' || character == '\\'; }

void AddTrailingSlash(std::string& text) {
  if (text.empty()) return;
  if (text.back() == '\\') {
    text.back() = '/';
  } else if (text.back() != '/') {
    text.push_back('/');
  }
}

bool DirectoryExists(std::string_view path) {
  std::string search(path);
  AddTrailingSlash(search);
  search += kEveryNameWithADot;
  if (search.size() + 1 > kSearchTextBytes) return false;
  FindData found;
  const int handle = _findfirst(search.c_str(), &found);
  if (handle == -1) return false;
  _findclose(handle);
  return true;
}

void QuoteIfSpaces(std::string& text) {
  if (text.find(' ') != std::string::npos) text = '"' + text + '"';
}

bool WriteFileCreatingDirectories(const char* path, const uint8_t* data, uint32_t length) {
  if (path == nullptr || *path == '\0') return false;
  if (data == nullptr || length == 0) return MakeDirectory(MakeParentDirectories(path));
  return WriteBytesCreatingDirectories(path, {data, length});
}

bool WriteBytesCreatingDirectories(std::string_view path, std::span<const uint8_t> bytes) {
  if (path.empty()) return false;
  return WriteWholeFile(MakeParentDirectories(path), bytes);
}

bool HasParentReference(std::string_view name) { return name.find("..") != std::string::npos; }

bool CouldLeaveDirectory(std::string_view directory, std::string_view name) {
  // A backslash counts as a slash, since the writers make directories of both.
  return HasParentReference(name) || (directory.empty() && !name.empty() && IsSlash(name.front()));
}

std::optional<std::string> JoinUnderDirectory(std::string_view directory, std::string_view name,
                                              size_t maxBytes) {
  if (CouldLeaveDirectory(directory, name)) return std::nullopt;
  std::string path(directory);
  if (!path.empty() && !IsSlash(path.back())) path.push_back('/');
  path += name;
  if (path.size() + 1 > maxBytes) return std::nullopt;
  return path;
}
