#include "net_extensions/files/file_list.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "net/wire/message_writer.h"
#include "net_extensions/files/file_path.h"
#include "support/base/temp_folder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<uint8_t>;

Bytes BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

Bytes DigestOf(std::string_view text) {
  const Sha1Digest digest = Sha1Of(BytesOf(text));
  return {digest.begin(), digest.end()};
}

void Add(FileList& list, const char* name, const Bytes& data, uint32_t fileLength,
         uint8_t context = 0) {
  list.AddEntry(name, data.data(), static_cast<uint32_t>(data.size()), fileLength, context);
}

std::vector<std::string> Names(const FileList& list) {
  std::vector<std::string> names;
  for (const FileListEntry& entry : list.fileList) names.push_back(entry.filename);
  return names;
}

TEST(FileListTest, AddEntryKeepsAnEqualEntryAndMovesAChangedOne) {
  FileList list;
  Add(list, "a.txt", BytesOf("one"), 3);
  Add(list, "b.txt", BytesOf("two"), 3);
  Add(list, "a.txt", BytesOf("one"), 3);
  EXPECT_THAT(Names(list), ElementsAre("a.txt", "b.txt"));
  Add(list, "a.txt", BytesOf("uno"), 3);
  EXPECT_THAT(Names(list), ElementsAre("b.txt", "a.txt"));
  EXPECT_EQ(list.fileList[1].data, BytesOf("uno"));
  // Names compare exactly here.
  Add(list, "A.TXT", {}, 0);
  list.AddEntry(nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(list.Size(), 3u);
}

TEST(FileListTest, SerializesEachFieldInItsForm) {
  FileList list;
  Add(list, "maps/a.dat", BytesOf("abc"), 3, 7);
  Add(list, "b", DigestOf("x"), 1000);
  Add(list, "empty", {}, 0);
  net::BitStream written;
  list.Serialize(&written);

  net::BitStream expected;
  StringCompressor::Reference compressor;
  expected.WriteCompressed(uint32_t{3});
  expected.WriteCompressed(uint8_t{7});
  compressor->EncodeToStream("maps/a.dat", 512, expected);
  WriteFields(expected, true, Compressed(uint32_t{3}), std::string_view("abc"), true);
  expected.WriteCompressed(uint8_t{0});
  compressor->EncodeToStream("b", 512, expected);
  WriteFields(expected, true, Compressed(uint32_t{20}), std::span<const uint8_t>(DigestOf("x")),
              false, Compressed(uint32_t{1000}));
  expected.WriteCompressed(uint8_t{0});
  compressor->EncodeToStream("empty", 512, expected);
  WriteFields(expected, false, true);
  EXPECT_EQ(Bytes(written.Bytes().begin(), written.Bytes().end()),
            Bytes(expected.Bytes().begin(), expected.Bytes().end()));
  ASSERT_EQ(written.numberOfBitsUsed, expected.numberOfBitsUsed);

  FileList read;
  ASSERT_TRUE(read.Deserialize(&written));
  ASSERT_EQ(read.Size(), 3u);
  EXPECT_EQ(read.fileList[0].context, 7);
  EXPECT_EQ(read.fileList[1].fileLength, 1000u);
  EXPECT_EQ(read.fileList[1].data, DigestOf("x"));
  EXPECT_EQ(read.fileList[2].filename, "empty");
}

TEST(FileListTest, DeserializeRefusesWhatTheStreamCannotHold) {
  FileList list;
  Add(list, "kept", BytesOf("k"), 1);

  net::BitStream tooMany;
  tooMany.WriteCompressed(FileList::kMaxEntries + 1);
  EXPECT_FALSE(list.Deserialize(&tooMany));
  EXPECT_THAT(Names(list), ElementsAre("kept"));

  // A block longer than the rest of the stream is refused before anything is allocated.
  StringCompressor::Reference compressor;
  net::BitStream overlong;
  overlong.WriteCompressed(uint32_t{2});
  overlong.WriteCompressed(uint8_t{0});
  compressor->EncodeToStream("a", 512, overlong);
  WriteFields(overlong, true, Compressed(uint32_t{1}), uint8_t{'x'}, true);
  overlong.WriteCompressed(uint8_t{0});
  compressor->EncodeToStream("b", 512, overlong);
  net::BitStream oversized(overlong);
  WriteFields(overlong, true, Compressed(FileList::kMaxDataLength));
  EXPECT_FALSE(list.Deserialize(&overlong));
  EXPECT_EQ(list.Size(), 0u);
  // A block above the limit ends the reading, but keeps the entries before it.
  WriteFields(oversized, true, Compressed(FileList::kMaxDataLength + 1));
  EXPECT_FALSE(list.Deserialize(&oversized));
  EXPECT_THAT(Names(list), ElementsAre("a"));

  // Cut at every bit, a list is never half read.
  FileList source;
  Add(source, "a", BytesOf("xyz"), 3);
  Add(source, "b", DigestOf("b"), 5);
  net::BitStream whole;
  source.Serialize(&whole);
  for (int bits = 0; bits < whole.numberOfBitsUsed; ++bits) {
    net::BitStream cut(whole);
    cut.SetBitsUsed(bits);
    FileList read;
    Add(read, "old", {}, 0);
    const bool isRead = read.Deserialize(&cut);
    EXPECT_FALSE(isRead && read.Size() == 2) << bits;
    if (bits > 0) {
      EXPECT_FALSE(isRead) << bits;
    }
    EXPECT_TRUE(read.Size() == 0 || (bits < 8 && read.Size() == 1)) << bits;
  }
}

TEST(FileListTest, DiffAgainstTakesTheSubsetAndComparesBelowBothPrefixes) {
  FileList mine;
  Add(mine, "maps/a.txt", DigestOf("a"), 1);
  Add(mine, "Maps/sub/b.txt", DigestOf("b"), 1);
  Add(mine, "maps/same.txt", DigestOf("s"), 1);
  Add(mine, "mapsx/c.txt", DigestOf("c"), 1);
  Add(mine, "maps.txt", DigestOf("m"), 1);
  Add(mine, "maps", DigestOf("m"), 1);

  FileList theirs;
  Add(theirs, "out/SAME.TXT", DigestOf("s"), 1);
  Add(theirs, "out/a.txt", DigestOf("other"), 1);
  Add(theirs, "o", DigestOf("short"), 1);

  for (const char* subset : {"maps", "maps/"}) {
    for (const char* prefix : {"out", "out/"}) {
      FileList delta;
      mine.DiffAgainst(&theirs, &delta, subset, prefix);
      EXPECT_THAT(Names(delta), ElementsAre("maps/a.txt", "Maps/sub/b.txt")) << subset << prefix;
      EXPECT_THAT(delta.fileList[0].data, IsEmpty());
      EXPECT_EQ(delta.fileList[0].fileLength, 1u);
    }
  }

  // One side without a prefix still matches the other's names.
  FileList flat;
  Add(flat, "same.txt", DigestOf("s"), 1);
  FileList delta;
  mine.DiffAgainst(&flat, &delta, "maps", nullptr);
  EXPECT_THAT(Names(delta), ElementsAre("maps/a.txt", "Maps/sub/b.txt"));
  FileList back;
  flat.DiffAgainst(&mine, &back, nullptr, "maps");
  EXPECT_EQ(back.Size(), 0u);

  // Of the other's names that differ only in case, the first is the one compared.
  for (const bool isFirstSame : {true, false}) {
    FileList cased;
    Add(cased, "out/A.TXT", DigestOf(isFirstSame ? "a" : "other"), 1);
    Add(cased, "out/a.txt", DigestOf(isFirstSame ? "other" : "a"), 1);
    FileList diff;
    mine.DiffAgainst(&cased, &diff, "maps", "out");
    EXPECT_EQ(Names(diff).front() == "maps/a.txt", !isFirstSame);
  }
}

TEST(FileListTest, AddDirectoryListsDottedFilesBreadthFirst) {
  TempFolder folder;
  folder.Write("root/top/readme.txt", "hello");
  folder.Write("root/top/README", "left out");
  folder.Write("root/top/sub/deep/z.bin", "zz");
  folder.Write("root/top/sub/y.dat", "y");
  folder.Write("root/top/.hidden", "dot");
  folder.Write("root/top/empty.txt", "");
  const std::string root = (folder.Path() / "root").string();

  FileList list;
  list.AddDirectory(root.c_str(), "top", /*writeHash=*/true, /*writeData=*/true, true, 9);
  std::vector<std::string> names = Names(list);
  ASSERT_EQ(names.size(), 5u);
  // Within one directory the order is the directory's own.
  std::sort(names.begin(), names.begin() + 3);
  EXPECT_THAT(names, ElementsAre("top/.hidden", "top/empty.txt", "top/readme.txt", "top/sub/y.dat",
                                 "top/sub/deep/z.bin"));
  for (const FileListEntry& entry : list.fileList) {
    EXPECT_EQ(entry.context, 9);
    EXPECT_EQ(entry.dataLength, entry.fileLength + 20) << entry.filename;
    if (entry.filename == "top/readme.txt") {
      EXPECT_EQ(Bytes(entry.data.begin(), entry.data.begin() + 20), DigestOf("hello"));
      EXPECT_EQ(Bytes(entry.data.begin() + 20, entry.data.end()), BytesOf("hello"));
    }
  }

  FileList flat;
  flat.AddDirectory((root + "/top/").c_str(), nullptr, false, false, /*recursive=*/false, 0);
  EXPECT_EQ(flat.Size(), 3u);
  EXPECT_THAT(flat.fileList[0].data, IsEmpty());

  FileList missing;
  missing.AddDirectory(root.c_str(), "nowhere", true, false, true, 0);
  EXPECT_EQ(missing.Size(), 0u);
}

TEST(FileListTest, FindsMissingAndChangedFiles) {
  TempFolder folder;
  folder.Write("same.txt", "same");
  folder.Write("longer.txt", "longer now");
  folder.Write("edited.txt", "EDIT");
  FileList wanted;
  for (const char* name : {"same.txt", "longer.txt", "edited.txt", "gone.txt", "../same.txt"}) {
    Add(wanted, name, DigestOf(std::string_view(name) == "../same.txt" ? "same" : ""), 4);
  }
  wanted.fileList[0].data = wanted.fileList[4].data;

  FileList changed;
  wanted.FindMissingOrChanged(folder.Path().c_str(), &changed, false, false);
  ASSERT_THAT(Names(changed), ElementsAre("longer.txt", "edited.txt", "gone.txt", "../same.txt"));
  EXPECT_THAT(changed.fileList[0].data, IsEmpty());
  EXPECT_EQ(changed.fileList[0].fileLength, 10u);
  EXPECT_EQ(changed.fileList[1].data, DigestOf("EDIT"));
  EXPECT_EQ(changed.fileList[2].fileLength, 0u);
  // A name that climbs out of the folder counts as missing, whatever is there.
  EXPECT_EQ(changed.fileList[3].fileLength, 0u);

  FileList hashed;
  wanted.FindMissingOrChanged((folder.Path().string() + "/").c_str(), &hashed, true, true);
  ASSERT_EQ(hashed.Size(), 4u);
  EXPECT_THAT(hashed.fileList[0].data, IsEmpty());
}

TEST(FileListTest, LoadContentsFromDiskRefillsOrDropsEntries) {
  TempFolder folder;
  folder.Write("a.txt", "alpha");
  folder.Write("c.txt", "gamma");
  FileList list;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "../a.txt"}) Add(list, name, {}, 1);

  FileList kept = list;
  kept.LoadContentsFromDisk(folder.Path().c_str(), true, false, /*dropMissing=*/false);
  ASSERT_EQ(kept.Size(), 4u);
  EXPECT_EQ(kept.fileList[0].data, BytesOf("alpha"));
  EXPECT_EQ(kept.fileList[0].fileLength, 5u);
  EXPECT_THAT(kept.fileList[1].data, IsEmpty());

  list.LoadContentsFromDisk(folder.Path().c_str(), false, true, /*dropMissing=*/true);
  EXPECT_THAT(Names(list), ElementsAre("a.txt", "c.txt"));
  EXPECT_EQ(list.fileList[1].data, DigestOf("gamma"));
}

TEST(FileListTest, WriteToDiskWritesBytesAndStopsAtAnEscapingName) {
  TempFolder folder;
  const std::string target = (folder.Path() / "out").string();
  FileList list;
  Add(list, "a.txt", BytesOf("A"), 1);
  Bytes digestAndBytes = DigestOf("BB");
  digestAndBytes.insert(digestAndBytes.end(), {'B', 'B'});
  Add(list, "dir\\b.txt", digestAndBytes, 2);
  Add(list, "empty.txt", {}, 0);
  Add(list, "digest-only.txt", DigestOf("x"), 1);
  Add(list, "../escaped.txt", BytesOf("E"), 1);
  Add(list, "c.txt", BytesOf("C"), 1);
  list.WriteToDisk(target.c_str());

  EXPECT_EQ(folder.Read("out/a.txt"), "A");
  EXPECT_EQ(folder.Read("out/dir/b.txt"), "BB");
  EXPECT_TRUE(folder.Has("out/empty.txt"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.Path() / "out/empty.txt"));
  EXPECT_FALSE(folder.Has("out/digest-only.txt"));
  EXPECT_FALSE(folder.Has("escaped.txt"));
  EXPECT_FALSE(folder.Has("out/c.txt"));

  // Without a directory, an absolute name would reach anywhere.
  FileList absolute;
  Add(absolute, (folder.Path() / "absolute.txt").c_str(), BytesOf("X"), 1);
  absolute.WriteToDisk("");
  EXPECT_FALSE(folder.Has("absolute.txt"));

  FileList doomed;
  Add(doomed, "a.txt", {}, 0);
  Add(doomed, "../out/dir/b.txt", {}, 0);
  doomed.DeleteFromDisk(target.c_str());
  EXPECT_FALSE(folder.Has("out/a.txt"));
  EXPECT_TRUE(folder.Has("out/dir/b.txt"));
}

TEST(FilePathTest, TextHelpers) {
  std::string text = "my file";
  QuoteIfSpaces(text);
  EXPECT_EQ(text, "\"my file\"");
  text = "plain";
  QuoteIfSpaces(text);
  EXPECT_EQ(text, "plain");

  for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{
           {"maps\\", "maps/"}, {"maps", "maps/"}, {"maps/", "maps/"}, {"", ""}}) {
    text = before;
    AddTrailingSlash(text);
    EXPECT_EQ(text, after) << before;
  }

  EXPECT_EQ(JoinUnderDirectory("", "a/b"), "a/b");
  EXPECT_EQ(JoinUnderDirectory("d", "a"), "d/a");
  EXPECT_EQ(JoinUnderDirectory("d\\", "a"), "d\\a");
  EXPECT_EQ(JoinUnderDirectory("d", "/a"), "d//a");
  EXPECT_EQ(JoinUnderDirectory("", "/etc/x"), std::nullopt);
  EXPECT_EQ(JoinUnderDirectory("", "\\etc\\x"), std::nullopt);
  EXPECT_EQ(JoinUnderDirectory("d", "a..b"), std::nullopt);
  EXPECT_EQ(JoinUnderDirectory("d", std::string(510, 'n')), std::nullopt);
  EXPECT_EQ(JoinUnderDirectory("d", std::string(509, 'n'))->size(), 511u);
}

TEST(FilePathTest, WriteFileCreatingDirectoriesMakesTheWayAndReportsFailures) {
  TempFolder folder;
  const std::string base = folder.Path().string();
  const uint8_t bytes[] = {'h', 'i'};
  EXPECT_TRUE(WriteFileCreatingDirectories((base + "\\one/two\\f.txt").c_str(), bytes, 2));
  EXPECT_EQ(folder.Read("one/two/f.txt"), "hi");
  EXPECT_TRUE(WriteFileCreatingDirectories((base + "/made/dir").c_str(), nullptr, 0));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "made/dir"));
  EXPECT_TRUE(DirectoryExists(base + "/made"));
  EXPECT_FALSE(DirectoryExists(base + "/nothing"));

  // A file stands where a directory would have to be made.
  EXPECT_FALSE(WriteFileCreatingDirectories((base + "/one/two/f.txt/g").c_str(), bytes, 2));
  EXPECT_FALSE(WriteFileCreatingDirectories((base + "/one/two/f.txt/d").c_str(), nullptr, 0));
  EXPECT_FALSE(WriteFileCreatingDirectories("", bytes, 2));
  EXPECT_FALSE(WriteFileCreatingDirectories(nullptr, bytes, 2));
}

}  // namespace
