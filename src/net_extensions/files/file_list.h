// A list of files, each with a relative name and, as the user chose, its bytes, its SHA-1 digest or
// both. Two systems compare their trees by sending lists to each other, and write what arrives back
// to disk. Names from another system are never opened, written or deleted outside the directory
// that a disk operation is given.
//
// A list belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/containers/array_list.h"
#include "base/shared_instance.h"
#include "crypto/sha1.h"
#include "net/wire/bit_stream.h"
#include "net/wire/string_compressor.h"

struct FileListEntry {
  // Relative to the directory that the list was built from, with '/' between directories.
  std::string filename;
  // Nothing, the file's bytes, its digest, or the digest followed by the bytes.
  std::vector<uint8_t> data;
  uint32_t dataLength = 0;  // Always `data.size()`.
  uint32_t fileLength = 0;
  // The application's own value, carried unchanged.
  uint8_t context = 0;

  bool HasDigest() const { return dataLength >= kSha1DigestBytes; }
};

class FileList {
 public:
  // A list with more entries, or a block with more bytes, is refused when it is read.
  static constexpr uint32_t kMaxEntries = 10000;
  static constexpr uint32_t kMaxDataLength = 200000000;
  // Names travel with at most this many characters.
  static constexpr int kMaxNameChars = 511;

  FileList() = default;
  FileList(const FileList& other) : fileList(other.fileList) {}
  FileList& operator=(const FileList& other) {
    fileList = other.fileList;
    return *this;
  }

  // Appends a copy, unless an entry of that exact name holds the same lengths and data already.
  // An entry of that name with other contents is replaced by the new one at the end.
  void AddEntry(const char* name, const uint8_t* data, uint32_t dataLength, uint32_t fileLength,
                uint8_t context);
  // The whole file as bytes of the entry `name`. Does nothing when it cannot be read.
  void AddEntryFromFile(const char* path, const char* name, uint8_t context);
  // The files of `root`/`subdirectory` whose names hold a dot, named from below the root, breadth
  // first. A directory that cannot be searched is left out, and the scan goes on.
  void AddDirectory(const char* root, const char* subdirectory, bool writeHash, bool writeData,
                    bool recursive, uint8_t context);
  void Clear() { fileList.Clear(); }

  void Serialize(net::BitStream* stream) const;
  // False, with the list cleared, unless the whole list could be read. A count above the limit
  // leaves the list as it was, and a block above the limit the entries read before it.
  [[nodiscard]] bool Deserialize(net::BitStream* stream);

  // Adds to `output` the entries whose files below `directory` are missing (length 0), of another
  // length, or (unless `neverHash`) of another digest, which they then carry. `alwaysHash` also
  // hashes files whose length differs.
  void FindMissingOrChanged(const char* directory, FileList* output, bool alwaysHash,
                            bool neverHash) const;
  // Adds to `output`, without data, the entries within `subset` that `other`, whose names start
  // with `otherPrefix`, lacks or holds otherwise. Names compare without regard to case.
  void DiffAgainst(const FileList* other, FileList* output, const char* subset,
                   const char* otherPrefix) const;
  // Refills every entry from its file below `directory`. A file that cannot be read leaves its
  // entry without data, or removes it with `dropMissing`.
  void LoadContentsFromDisk(const char* directory, bool withData, bool withHash, bool dropMissing);
  // Writes the bytes of every entry that carries them. Stops at the first name that could leave
  // the directory.
  void WriteToDisk(const char* directory) const;
  // Deletes every entry's file. Stops at the first name that could leave the directory.
  void DeleteFromDisk(const char* directory) const;

  size_t Size() const { return fileList.Size(); }

  DataStructures::ArrayList<FileListEntry> fileList;

 private:
  // Lists that are sent or read without a peer still need the text code.
  StringCompressor::Reference stringCompressor_;
};

FileList* CreateFileList();
void DestroyFileList(FileList* list);
