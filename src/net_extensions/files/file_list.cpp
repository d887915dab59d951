#include "net_extensions/files/file_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "base/containers/ring_queue.h"
#include "base/file.h"
#include "base/file_search.h"
#include "net_extensions/files/file_path.h"

namespace {

constexpr std::string_view kEveryNameWithADot = "*.*";
// Entries that a search yields but that are not part of the tree.
constexpr std::string_view kSelf = ".";
constexpr std::string_view kParent = "..";
// Windows-style attributes that keep an entry out of a list; this system's search sets none.
constexpr uint32_t kHiddenOrSystem = 0x02 | 0x04;
// One byte more than the longest name that travels.
constexpr int kNameLimit = FileList::kMaxNameChars + 1;

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The bytes of a regular file (or of a link to one) that fits the 32-bit lengths of a list.
std::optional<std::string> ReadListableFile(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (bytes && bytes->size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return bytes;
}

// What an entry of a file carries, as the three flags of the list's operations choose it.
std::vector<uint8_t> EntryData(std::string_view bytes, bool withHash, bool withData) {
  std::vector<uint8_t> data;
  if (withHash) {
    const Sha1Digest digest = Sha1Of(AsBytes(bytes));
    data.assign(digest.begin(), digest.end());
  }
  if (withData) data.insert(data.end(), bytes.begin(), bytes.end());
  return data;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view WithoutLeadingSlash(std::string_view name) {
  if (!name.empty() && IsSlash(name.front())) name.remove_prefix(1);
  return name;
}

void AppendDirectory(std::string& path, std::string_view directory) {
  path += directory;
  if (!directory.empty() && !IsSlash(directory.back())) path.push_back('/');
}

}  // namespace

void FileList::AddEntry(const char* name, const uint8_t* data, uint32_t dataLength,
                        uint32_t fileLength, uint8_t context) {
  if (name == nullptr) return;
  const std::span<const uint8_t> bytes =
      data != nullptr ? std::span(data, dataLength) : std::span<const uint8_t>();
  for (size_t index = 0; index < fileList.Size(); ++index) {
    const FileListEntry& old = fileList[index];
    if (old.filename != name) continue;
    if (old.fileLength == fileLength && old.data.size() == bytes.size() &&
        std::ranges::equal(old.data, bytes)) {
      return;
    }
    fileList.RemoveAt(index);
    break;
  }
  fileList.Insert({.filename = name,
                   .data = {bytes.begin(), bytes.end()},
                   .dataLength = static_cast<uint32_t>(bytes.size()),
                   .fileLength = fileLength,
                   .context = context});
}

void FileList::AddEntryFromFile(const char* path, const char* name, uint8_t context) {
  if (path == nullptr || name == nullptr) return;
  const std::optional<std::string> bytes = ReadListableFile(path);
  if (!bytes) return;
  const auto length = static_cast<uint32_t>(bytes->size());
  AddEntry(name, AsBytes(*bytes).data(), length, length, context);
}

void FileList::AddDirectory(const char* root, const char* subdirectory, bool writeHash,
                            bool writeData, bool recursive, uint8_t context) {
  std::string start;
  AppendDirectory(start, root != nullptr ? root : "");
  const size_t prefixLength = start.size();
  AppendDirectory(start, subdirectory != nullptr ? subdirectory : "");

  DataStructures::RingQueue<std::string> directories;
  directories.Push(start);
  while (!directories.IsEmpty()) {
    const std::string directory = directories.Pop();
    FindData found;
    const int handle = _findfirst((directory + std::string(kEveryNameWithADot)).c_str(), &found);
    if (handle == -1) continue;
    // The first match comes with its name alone.
    bool isFirst = true;
    for (int more = 0; more == 0; more = _findnext(handle, &found), isFirst = false) {
      const std::string_view name = found.name;
      if (name.empty() || name == kSelf || name == kParent) continue;
      const std::string path = directory + found.name;
      if (isFirst) {
        struct stat status;
        if (stat(path.c_str(), &status) != 0) continue;
        found.attributes = S_ISDIR(status.st_mode) ? FindData::kDirectory : FindData::kRegularFile;
      }
      if ((found.attributes & (kHiddenOrSystem | FindData::kDirectory)) != 0) {
        if (recursive && (found.attributes & kHiddenOrSystem) == 0) directories.Push(path + '/');
        continue;
      }
      if (path.size() + 1 > kMaxPathBytes) continue;
      const std::optional<std::string> bytes = ReadListableFile(path);
      if (!bytes) continue;
      const std::vector<uint8_t> data = EntryData(*bytes, writeHash, writeData);
      AddEntry(path.c_str() + prefixLength, data.data(), static_cast<uint32_t>(data.size()),
               static_cast<uint32_t>(bytes->size()), context);
    }
    _findclose(handle);
  }
}

void FileList::Serialize(net::BitStream* stream) const {
  stream->WriteCompressed(static_cast<uint32_t>(fileList.Size()));
  for (const FileListEntry& entry : fileList) {
    stream->WriteCompressed(entry.context);
    stringCompressor_->EncodeToStream(entry.filename, kNameLimit, *stream);
    stream->Write(entry.dataLength != 0);
    if (entry.dataLength != 0) {
      stream->WriteCompressed(entry.dataLength);
      stream->WriteBytes(entry.data.data(), static_cast<int>(entry.dataLength));
    }
    stream->Write(entry.fileLength == entry.dataLength);
    if (entry.fileLength != entry.dataLength) stream->WriteCompressed(entry.fileLength);
  }
}

bool FileList::Deserialize(net::BitStream* stream) {
  uint32_t count = 0;
  if (!stream->ReadCompressed(count) || count > kMaxEntries) return false;
  Clear();
  const auto fail = [this] {
    Clear();
    return false;
  };
  for (uint32_t index = 0; index < count; ++index) {
    FileListEntry entry;
    bool hasData = false;
    bool isFileLengthData = false;
    if (!stream->ReadCompressed(entry.context) ||
        !stringCompressor_->DecodeFromStream(entry.filename, kNameLimit, *stream) ||
        !stream->Read(hasData)) {
      return fail();
    }
    if (hasData) {
      if (!stream->ReadCompressed(entry.dataLength)) return fail();
      // An oversized block ends the reading where it stands: the entries before it stay.
      if (entry.dataLength > kMaxDataLength) return false;
      // Checked before anything is allocated for it.
      if (entry.dataLength > static_cast<uint32_t>(stream->UnreadBits() / 8)) return fail();
      entry.data.resize(entry.dataLength);
      if (!stream->ReadBytes(entry.data.data(), static_cast<int>(entry.dataLength))) return fail();
    }
    if (!stream->Read(isFileLengthData)) return fail();
    entry.fileLength = entry.dataLength;
    if (!isFileLengthData && !stream->ReadCompressed(entry.fileLength)) return fail();
    fileList.Insert(std::move(entry));
  }
  return true;
}

void FileList::FindMissingOrChanged(const char* directory, FileList* output, bool alwaysHash,
                                    bool neverHash) const {
  const std::string_view folder = directory != nullptr ? directory : "";
  for (const FileListEntry& entry : fileList) {
    const std::optional<std::string> path = JoinUnderDirectory(folder, entry.filename);
    struct stat status;
    if (!path || stat(path->c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > std::numeric_limits<uint32_t>::max()) {
      output->AddEntry(entry.filename.c_str(), nullptr, 0, 0, 0);
      continue;
    }
    const auto measured = static_cast<uint32_t>(status.st_size);
    if (measured != entry.fileLength && !alwaysHash) {
      output->AddEntry(entry.filename.c_str(), nullptr, 0, measured, 0);
      continue;
    }
    const std::optional<std::string> bytes = ReadListableFile(*path);
    if (!bytes) {
      output->AddEntry(entry.filename.c_str(), nullptr, 0, 0, 0);
      continue;
    }
    const auto length = static_cast<uint32_t>(bytes->size());
    const Sha1Digest digest = Sha1Of(AsBytes(*bytes));
    if (length == entry.fileLength && entry.HasDigest() &&
        std::ranges::equal(digest, std::span(entry.data).first(kSha1DigestBytes))) {
      continue;
    }
    output->AddEntry(entry.filename.c_str(), neverHash ? nullptr : digest.data(),
                     neverHash ? 0 : static_cast<uint32_t>(kSha1DigestBytes), length, 0);
  }
}

void FileList::DiffAgainst(const FileList* other, FileList* output, const char* subset,
                           const char* otherPrefix) const {
  // The lookup below points into the other list, which must not change under it.
  if (output == other) {
    const FileList unchanged(*other);
    DiffAgainst(&unchanged, output, subset, otherPrefix);
    return;
  }
  std::string_view within = subset != nullptr ? subset : "";
  if (!within.empty() && IsSlash(within.back())) within.remove_suffix(1);
  std::string_view prefix = otherPrefix != nullptr ? otherPrefix : "";
  if (!prefix.empty() && IsSlash(prefix.back())) prefix.remove_suffix(1);
  const size_t n = within.size();
  const size_t m = prefix.size();

  // The other list comes from a peer and may hold 10000 names, so it is looked up by hash; of names
  // that differ only in case, its first one counts.
  std::unordered_map<std::string, const FileListEntry*> theirs;
  theirs.reserve(other->fileList.Size());
  for (const FileListEntry& candidate : other->fileList) {
    if (candidate.filename.size() < m) continue;
    theirs.try_emplace(
        LowerCase(WithoutLeadingSlash(std::string_view(candidate.filename).substr(m))), &candidate);
  }

  for (const FileListEntry& entry : fileList) {
    const std::string_view name = entry.filename;
    if (n != 0 &&
        (name.size() <= n || !IsSlash(name[n]) || !EqualIgnoringCase(name.substr(0, n), within))) {
      continue;
    }
    const auto match = theirs.find(LowerCase(WithoutLeadingSlash(name.substr(n))));
    if (match != theirs.end() && match->second->fileLength == entry.fileLength &&
        match->second->data == entry.data) {
      continue;
    }
    output->AddEntry(entry.filename.c_str(), nullptr, 0, entry.fileLength, 0);
  }
}

void FileList::LoadContentsFromDisk(const char* directory, bool withData, bool withHash,
                                    bool dropMissing) {
  const std::string_view folder = directory != nullptr ? directory : "";
  for (size_t index = 0; index < fileList.Size();) {
    FileListEntry& entry = fileList[index];
    entry.data.clear();
    entry.dataLength = 0;
    const std::optional<std::string> path = JoinUnderDirectory(folder, entry.filename);
    const std::optional<std::string> bytes = path ? ReadListableFile(*path) : std::nullopt;
    if (!bytes) {
      if (dropMissing) {
        fileList.RemoveAt(index);
      } else {
        ++index;
      }
      continue;
    }
    entry.fileLength = static_cast<uint32_t>(bytes->size());
    entry.data = EntryData(*bytes, withHash, withData);
    entry.dataLength = static_cast<uint32_t>(entry.data.size());
    ++index;
  }
}

void FileList::WriteToDisk(const char* directory) const {
  const std::string_view folder = directory != nullptr ? directory : "";
  for (const FileListEntry& entry : fileList) {
    if (CouldLeaveDirectory(folder, entry.filename)) return;
    const std::optional<std::string> path = JoinUnderDirectory(folder, entry.filename);
    if (!path) continue;
    const std::span<const uint8_t> data = entry.data;
    if (entry.dataLength == entry.fileLength) {
      WriteBytesCreatingDirectories(*path, data);
    } else if (uint64_t{entry.dataLength} == uint64_t{entry.fileLength} + kSha1DigestBytes) {
      WriteBytesCreatingDirectories(*path, data.subspan(kSha1DigestBytes));
    }
    // Any other entry carries no bytes of the file, only perhaps its digest.
  }
}

void FileList::DeleteFromDisk(const char* directory) const {
  const std::string_view folder = directory != nullptr ? directory : "";
  for (const FileListEntry& entry : fileList) {
    if (CouldLeaveDirectory(folder, entry.filename)) return;
    if (const std::optional<std::string> path = JoinUnderDirectory(folder, entry.filename)) {
      unlink(path->c_str());
    }
  }
}

FileList* CreateFileList() { return new FileList; }
void DestroyFileList(FileList* list) { delete list; }
