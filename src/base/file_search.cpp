/*
 * Runs directory searches behind integer handles. A Search pulls names from the open directory,
 * drops those that are neither a regular file nor a directory, and then applies the shell pattern.
 * _findfirst builds one, takes its first match and stores it in g_searches, where the index is the
 * handle. _findnext and _findclose find it there again under g_mutex, which also guards the
 * search's position.
 */
#include "base/file_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_descriptor.h"

namespace {

// FindNext copies names with strcpy, so the longest name and its terminator must fit.
static_assert(sizeof(dirent::d_name) <= FindData::kNameSize);

constexpr int kFailure = -1;
constexpr const char* kDotNames[] = {".", ".."};

class Search {
 public:
  Search(const std::string& directory, std::string_view pattern)
      : directory_(opendir(directory.c_str())), pattern_(pattern) {}

  bool IsOpen() const { return directory_ != nullptr; }

  bool FindNext(FindData& found, bool withEveryDirectory) {
    while (const char* const name = NextName()) {
      struct stat status;
      if (!IsFileOrDirectory(name, status)) continue;
      const bool isDirectory = S_ISDIR(status.st_mode);
      const bool matches = fnmatch(pattern_.c_str(), name, 0) == 0;
      if (!matches && !(isDirectory && withEveryDirectory)) continue;

      std::strcpy(found.name, name);
      found.attributes = isDirectory ? FindData::kDirectory : FindData::kRegularFile;
      if (matches) {
        // A size beyond 32 bits is capped, not cut: a file of 5 GiB reports 4294967295, where a
        // plain cast would give 1 GiB.
        found.size = static_cast<uint32_t>(
            std::min<int64_t>(status.st_size, std::numeric_limits<uint32_t>::max()));
      }
      return true;
    }
    return false;
  }

 private:
  struct CloseDirectory {
    void operator()(DIR* directory) const { closedir(directory); }
  };

  // Null at the end.
  const char* NextName() {
    // The dot names come from the table and are skipped in what readdir returns, so they appear
    // once and first wherever the directory keeps them. They still have to pass the pattern in
    // FindNext.
    if (dotNamesGiven_ < std::size(kDotNames)) return kDotNames[dotNamesGiven_++];
    while (const dirent* const entry = readdir(directory_.get())) {
      const std::string_view name = entry->d_name;
      if (std::ranges::find(kDotNames, name) == std::end(kDotNames)) return entry->d_name;
    }
    return nullptr;
  }

  bool IsFileOrDirectory(const char* name, struct stat& status) const {
    const int descriptor = dirfd(directory_.get());
    // The name is looked up relative to the open directory, so no path has to be joined. The link
    // itself is examined first; only then is it followed, so that a link to a directory fails the
    // last test and a dangling one fails the second fstatat.
    if (fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(status.st_mode)) return true;
    if (S_ISLNK(status.st_mode) && fstatat(descriptor, name, &status, 0) != 0) return false;
    return S_ISREG(status.st_mode);
  }

  std::unique_ptr<DIR, CloseDirectory> directory_;
  std::string pattern_;
  size_t dotNamesGiven_ = 0;
};

std::mutex g_mutex;
std::vector<std::unique_ptr<Search>> g_searches;  // By handle; null where one was closed.

bool IsOpenHandle(int handle) {
  // A negative handle turns into a huge size_t, so this one comparison rejects it as well.
  return static_cast<size_t>(handle) < g_searches.size() && g_searches[handle] != nullptr;
}

}  // namespace

bool FileExists(const char* path) {
  // Without O_NONBLOCK, a named pipe would hold up the caller until someone writes to it.
  return path != nullptr && FileDescriptor(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)).IsOpen();
}

int _findfirst(const char* path, FindData* found) {
  if (path == nullptr || found == nullptr) return kFailure;
  const char* const lastSlash = std::strrchr(path, '/');
  const char* const pattern = lastSlash != nullptr ? lastSlash + 1 : path;
  auto search =
      std::make_unique<Search>(lastSlash != nullptr ? std::string(path, pattern) : ".", pattern);
  if (!search->IsOpen()) return kFailure;
  // No match is not a failure: the record is zeroed and the caller still gets a handle to close.
  // No lock is needed yet, as no other thread can reach this search.
  if (!search->FindNext(*found, /*withEveryDirectory=*/false)) *found = {};

  const std::lock_guard lock(g_mutex);
  int handle = 0;
  while (IsOpenHandle(handle)) ++handle;
  // The lowest free slot is reused, so with 0 and 2 open the next handle is 1. The table grows
  // only when all slots are taken.
  if (static_cast<size_t>(handle) == g_searches.size()) g_searches.emplace_back();
  g_searches[handle] = std::move(search);
  return handle;
}

int _findnext(int handle, FindData* found) {
  const std::lock_guard lock(g_mutex);
  if (!IsOpenHandle(handle) || found == nullptr) return kFailure;
  return g_searches[handle]->FindNext(*found, /*withEveryDirectory=*/true) ? 0 : kFailure;
}

int _findclose(int handle) {
  const std::lock_guard lock(g_mutex);
  if (!IsOpenHandle(handle)) {
    std::puts("Error _findclose");
    return kFailure;
  }
  g_searches[handle].reset();
  return 0;
}
