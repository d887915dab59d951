/*
 * Runs the file natives against a temporary folder that the fixture makes the base folder through
 * AMXFILE. Script names pass through ResolveScriptPath, which keeps them below that folder or
 * refuses them. Open files belong to the process, so a handle from one File call works in the
 * next, until fclose ends it. Most tests compare what a native returns with the bytes on disk or
 * the cells it filled; a handle of 0 stands for no file throughout.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/base/temp_folder.h"
#include "support/script/loaded_script.h"
#include "tests/vm/lib/call_at_data_end.h"
#include "vm/lib/libraries.h"
#include "vm/lib/script_path.h"

namespace {

using testing::ElementsAre;

constexpr cell kFarAway = 1 << 24;
// kReadWrite creates a missing file but keeps the contents of an existing one, and kRead fails
// when there is no file.
constexpr cell kRead = 0, kWrite = 1, kReadWrite = 2, kAppend = 3;

int AttachFile(ScriptMachine* machine) { return vm_FileAttach(machine); }

template <typename... Arguments>
NativeOutcome File(std::string_view native, const Arguments&... arguments) {
  return CallNative(AttachFile, native, arguments...);
}

class FileNatives : public testing::Test {
 protected:
  // The folder member already exists when this body runs, and the destructor unsets the variable
  // before the folder is destroyed.
  FileNatives() { setenv("AMXFILE", folder.Path().c_str(), 1); }
  ~FileNatives() override { unsetenv("AMXFILE"); }

  // A handle of `name` after it has been given `contents`.
  cell OpenWith(std::string_view name, std::string_view contents, cell mode = kRead) const {
    folder.Write(name, contents);
    const cell handle = File("fopen", std::string(name), mode).value;
    EXPECT_NE(handle, 0);
    return handle;
  }

  TempFolder folder;
};

TEST_F(FileNatives, KeepNamesBelowTheBaseFolder) {
  const std::string base = folder.Path().string() + '/';
  // What stands before the last ':' or '|' is dropped, then a leading slash or a server name. The
  // rest is refused if it is empty, too long, or has a part that ends in a dot, which covers ".",
  // ".." and "a." but not "..x". So "a:b|c/x" becomes "c/x", and "x:/.." is refused only after its
  // drive is gone.
  const struct {
    std::string name;
    std::optional<std::string> path;
  } cases[] = {
      {"data.txt", base + "data.txt"},
      {"a/b.txt", base + "a/b.txt"},
      // Scripts rely on a root, a drive or a server being cut off.
      {"/abs/x", base + "abs/x"},
      {"c:dir/x", base + "dir/x"},
      {"c:/dir/x", base + "dir/x"},
      {"a:b|c/x", base + "c/x"},
      {"//server/share/x", base + "share/x"},
      {"..x", base + "..x"},
      {"../x", std::nullopt},
      {"a/../x", std::nullopt},
      {"./x", std::nullopt},
      {"a./b", std::nullopt},
      {"..", std::nullopt},
      {"a/..", std::nullopt},
      {"a/.", std::nullopt},
      {".", std::nullopt},
      {"/", std::nullopt},
      {"x:", std::nullopt},
      {"x:/..", std::nullopt},
      {"", std::nullopt},
      {"//server", std::nullopt},
      {std::string(5000, 'a'), std::nullopt},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(ResolveScriptPath(test.name), test.path) << test.name;
  }

  // "tmp" takes over only when AMXFILE is not set at all. Set but empty, AMXFILE still wins and
  // every name is refused, although "tmp" is there.
  unsetenv("AMXFILE");
  setenv("tmp", folder.Path().c_str(), 1);
  EXPECT_EQ(ResolveScriptPath("x"), base + "x");
  setenv("AMXFILE", "", 1);
  EXPECT_EQ(ResolveScriptPath("x"), std::nullopt) << "an empty base folder";
  unsetenv("tmp");
}

TEST_F(FileNatives, OpenInEachMode) {
  cell handle = File("fopen", "data.txt", kWrite).value;
  ASSERT_NE(handle, 0);
  EXPECT_EQ(File("fwrite", handle, "abc"), Returned(3));
  EXPECT_EQ(File("fclose", handle), Returned(1));
  EXPECT_EQ(File("fclose", handle), Returned(0));
  EXPECT_EQ(folder.Read("data.txt"), "abc");

  // Writing starts at the beginning without cutting the file off, so only the first of the three
  // characters changes.
  handle = File("fopen", "data.txt", kReadWrite).value;
  EXPECT_EQ(File("fwrite", handle, "X"), Returned(1));
  File("fclose", handle);
  EXPECT_EQ(folder.Read("data.txt"), "Xbc");

  // The extra bit 0x8000 does not disturb the mode, and the text is added at the end.
  handle = File("fopen", PackedText("data.txt"), kAppend | 0x8000).value;
  EXPECT_EQ(File("fwrite", handle, "d"), Returned(1));
  File("fclose", handle);
  EXPECT_EQ(folder.Read("data.txt"), "Xbcd");

  // Handles are never used again.
  const cell previous = handle;
  handle = File("fopen", "new.txt", kReadWrite).value;
  EXPECT_GT(handle, previous);
  File("fclose", handle);
  EXPECT_TRUE(folder.Has("new.txt"));

  EXPECT_EQ(File("fopen", "missing.txt", kRead), Returned(0));
  // The file exists, so it is the mode, one above kAppend, that is refused.
  EXPECT_EQ(File("fopen", "data.txt", 4), Returned(0));
  EXPECT_EQ(File("fopen", "../data.txt", kRead), Returned(0));
  EXPECT_FALSE(folder.Has("missing.txt"));
}

TEST_F(FileNatives, WriteTextAsUtf8OrAsBytes) {
  const cell handle = File("fopen", "out.txt", kWrite).value;
  // The result counts characters, not bytes: 4 here, though 1 + 2 + 3 + 1 = 7 bytes reach the
  // file.
  EXPECT_EQ(File("fwrite", handle, CellArray({'a', 0xE9, 0x20AC, '\n', 0})), Returned(4));
  EXPECT_GE(File("fwrite", handle, PackedText("\xE9z")).value, 0);
  EXPECT_EQ(File("fwrite", handle, ""), Returned(0));
  EXPECT_EQ(File("fputchar", handle, 0xE9, 1), Returned(1));
  // With a last argument of 0 only the low byte is written, so 0x141 becomes 0x41. With 1 the
  // value is encoded, but -2 is no character and falls back to its low byte, 0xFE.
  EXPECT_EQ(File("fputchar", handle, 0x141, 0), Returned(1));
  EXPECT_EQ(File("fputchar", handle, -2, 1), Returned(1));
  EXPECT_EQ(File("fputchar", 0, 'x', 0), Returned(0));
  EXPECT_EQ(File("fwrite", 0, "x"), Returned(0));
  File("fclose", handle);
  EXPECT_EQ(folder.Read("out.txt"), "a\xC3\xA9\xE2\x82\xAC\n\xE9z\xC3\xA9\x41\xFE");

  const cell reader = OpenWith("in.txt", "x");
  EXPECT_EQ(File("fwrite", reader, "abc"), Returned(0)) << "a file opened for reading";
  EXPECT_EQ(File("fputchar", reader, 'a', 0), Returned(0));
}

TEST_F(FileNatives, ReadLinesOfEitherForm) {
  cell handle = OpenWith("lines.txt", "\xC3\xA9\n\xFFx\n");
  NativeOutcome read = File("fread", handle, OutBuffer(4), 4, 0);
  EXPECT_EQ(read, Returned(2));
  EXPECT_THAT(read.Cells(1), ElementsAre(0xE9, '\n', 0, 0));
  // A line that is not UTF-8 comes as bytes, all of it.
  read = File("fread", handle, OutBuffer(4), 4, 0);
  EXPECT_EQ(read, Returned(3));
  EXPECT_THAT(read.Cells(1), ElementsAre(0xFF, 'x', '\n', 0));
  EXPECT_EQ(File("fread", handle, OutBuffer(4), 4, 0), Returned(0));

  // Only bytes end a line at a lone carriage return.
  handle = OpenWith("cr.txt", "a\rb");
  read = File("fread", handle, OutBuffer(2), 2, 1);
  EXPECT_EQ(read, Returned(2));
  EXPECT_EQ(read.Text(1), "a\r");
  EXPECT_EQ(File("fread", handle, OutBuffer(2), 2, 1).Text(1), "b");
  handle = OpenWith("cr2.txt", "a\rb");
  EXPECT_EQ(File("fread", handle, OutBuffer(4), 4, 0), Returned(3));

  handle = OpenWith("long.txt", "0123456789\n");
  // Two packed cells hold eight bytes, seven characters and the closing zero. The rest of the line
  // waits for the next read, where three unpacked cells have room for "78" and a zero.
  read = File("fread", handle, OutBuffer(2), 2, 1);
  EXPECT_EQ(read, Returned(7));
  EXPECT_EQ(read.Text(1), "0123456");
  EXPECT_EQ(File("fread", handle, OutBuffer(3), 3, 0).Text(1), "78");
  EXPECT_EQ(File("fread", handle, OutBuffer(3), 0, 0), Returned(0));
  EXPECT_EQ(File("fread", 0, OutBuffer(3), 3, 0), Returned(0));
}

TEST_F(FileNatives, ReadAMalformedUtf8LineAsBytes) {
  // One bad sequence turns the whole line into bytes: a surrogate, an overlong form, U+FFFF, a
  // stray continuation byte or a sequence cut short. The line end is then sought by the rule for
  // bytes, so "a\r\xC3" stops after its carriage return. In the five-byte form, 0x88 carries 8,
  // and 8 << 18 is 0x200000.
  const struct {
    std::string bytes;
    std::vector<cell> cells;
  } cases[] = {
      // Stored files rely on the five- and six-byte forms.
      {"\xF8\x88\x80\x80\x80\n", {0x200000, '\n'}},
      {"\xFC\x84\x80\x80\x80\x80", {0x4000000}},
      {"\xED\xA0\x80", {0xED, 0xA0, 0x80}},
      {"\xC0\x80", {0xC0, 0x80}},
      {"\xEF\xBF\xBF", {0xEF, 0xBF, 0xBF}},
      {"\x80", {0x80}},
      {"a\xC3", {'a', 0xC3}},
      {"a\r\xC3", {'a', '\r'}},
  };
  for (const auto& test : cases) {
    const NativeOutcome read = File("fread", OpenWith("bad.txt", test.bytes), OutBuffer(8), 8, 0);
    EXPECT_EQ(read, Returned(static_cast<cell>(test.cells.size()))) << test.bytes;
    // Cells past the text must still be zero, so the comparison covers the whole buffer and would
    // show a write beyond the line.
    std::vector<cell> expected = test.cells;
    expected.resize(8);
    EXPECT_EQ(read.Cells(1), expected) << test.bytes;
  }
}

TEST_F(FileNatives, ReportAFinalWriteThatFails) {
  // Every write to /dev/full fails for lack of space. The link is needed because a script's own
  // "/dev/full" would lose its root and end up below the base folder.
  std::filesystem::create_symlink("/dev/full", folder.Path() / "full");
  const cell handle = File("fopen", "full", kWrite).value;
  ASSERT_NE(handle, 0);
  // The three characters are only buffered here, so the error first appears when fclose writes
  // them out.
  File("fwrite", handle, "abc");
  EXPECT_EQ(File("fclose", handle), Returned(0));
  EXPECT_EQ(File("fclose", handle), Returned(0)) << "the handle is gone all the same";
}

TEST_F(FileNatives, ReadNoLineIntoCellsOutsideTheScript) {
  const cell handle = OpenWith("lines.txt", "abcdefgh\nab\n");
  EXPECT_EQ(File("fread", handle, kFarAway, 8, 1), Aborted(VM_RESULT_NATIVE_FAILED));
  // The script claims 99 cells but has two, and the line needs ten: nine characters and a zero.
  // The native must measure the line before it stores any of it, so both cells keep their 5.
  const NativeOutcome refused =
      CallAtDataEnd(AttachFile, "fread", handle, OutBuffer(2, CellArray({5, 5})), 99, 0);
  EXPECT_EQ(refused, Aborted(VM_RESULT_NATIVE_FAILED));
  EXPECT_THAT(refused.Cells(1), ElementsAre(5, 5));
  EXPECT_EQ(File("fread", handle, OutBuffer(12), 12, 0).Text(1), "abcdefgh\n")
      << "a refused line stays to be read";
  // A size that overstates the array is fine while the line fits.
  const NativeOutcome fits = CallAtDataEnd(AttachFile, "fread", handle, OutBuffer(4), 99, 0);
  EXPECT_EQ(fits, Returned(3));
  EXPECT_THAT(fits.Cells(1), ElementsAre('a', 'b', '\n', 0));
}

TEST_F(FileNatives, ReadCharactersUntilTheEnd) {
  // Decoding takes both bytes of the first character; without it the second character comes as two
  // separate bytes.
  const cell handle = OpenWith("chars.txt", "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(File("fgetchar", handle, 0, 1), Returned(0xE9));
  EXPECT_EQ(File("fgetchar", handle, 0, 0), Returned(0xC3));
  EXPECT_EQ(File("fgetchar", handle, 0, 0), Returned(0xA9));
  EXPECT_EQ(File("fgetchar", handle, 0, 1), Returned(-1));
  EXPECT_EQ(File("fgetchar", 0, 0, 1), Returned(-1)) << "a loop until -1 ends";
}

TEST_F(FileNatives, WriteAndReadBlocksOfCells) {
  cell handle = File("fopen", "block.bin", kWrite).value;
  EXPECT_EQ(File("fblockwrite", handle, CellArray({0x04030201, -1}), 2), Returned(2));
  EXPECT_EQ(File("fblockwrite", handle, CellArray({1}), 0), Returned(0));
  // An address outside the script gives 0 and writes nothing, where fread aborts the script for
  // one.
  EXPECT_EQ(File("fblockwrite", handle, kFarAway, 2), Returned(0));
  // The cells that the script has, and no more.
  EXPECT_EQ(CallAtDataEnd(AttachFile, "fblockwrite", handle, CellArray({0x0A0B0C0D}), 1000),
            Returned(1));
  File("fclose", handle);
  EXPECT_EQ(folder.Read("block.bin"), std::string("\1\2\3\4\xFF\xFF\xFF\xFF\x0D\x0C\x0B\x0A", 12));

  handle = File("fopen", "block.bin", kRead).value;
  NativeOutcome read = File("fblockread", handle, OutBuffer(2), 2);
  EXPECT_EQ(read, Returned(2));
  EXPECT_THAT(read.Cells(1), ElementsAre(0x04030201, -1));
  // The count is cut down to the one cell that the script has, as in the write above, so the
  // native neither fails nor writes past the data.
  read = CallAtDataEnd(AttachFile, "fblockread", handle, OutBuffer(1), 1000);
  EXPECT_EQ(read, Returned(1));
  EXPECT_THAT(read.Cells(1), ElementsAre(0x0A0B0C0D));
  EXPECT_EQ(File("fblockread", handle, OutBuffer(2), 2), Returned(0));
  EXPECT_EQ(File("fblockread", 0, OutBuffer(2), 2), Returned(0));
}

TEST_F(FileNatives, SeekMeasureAndRemove) {
  const cell handle = File("fopen", "seek.txt", kReadWrite).value;
  File("fwrite", handle, "abcdef");
  // What was just written counts.
  EXPECT_EQ(File("flength", handle), Returned(6));
  // The last argument is the origin: 0 for the start, 1 for the current place, 2 for the end. 2
  // and then 1 more lead to offset 3, the 'd', and the two refused seeks in between do not move
  // it. The result tells only success or failure, not the new place.
  EXPECT_EQ(File("fseek", handle, 2, 0), Returned(0));
  EXPECT_EQ(File("fseek", handle, 1, 1), Returned(0));
  EXPECT_EQ(File("fseek", handle, 0, 5), Returned(-1));
  EXPECT_EQ(File("fseek", handle, -1, 0), Returned(-1));
  EXPECT_EQ(File("fgetchar", handle, 0, 0), Returned('d'));
  EXPECT_EQ(File("fseek", handle, -1, 2), Returned(0));
  EXPECT_EQ(File("fgetchar", handle, 0, 0), Returned('f'));
  EXPECT_EQ(File("fseek", 0, 0, 0), Returned(-1));
  EXPECT_EQ(File("flength", 0), Returned(0));
  File("fclose", handle);

  EXPECT_EQ(File("fexist", "seek.txt"), Returned(1));
  EXPECT_EQ(File("fexist", "../seek.txt"), Returned(0));
  // A name of "." would mean the base folder itself, which the last line finds still in place.
  EXPECT_EQ(File("fremove", "."), Returned(0));
  EXPECT_EQ(File("fremove", "seek.txt"), Returned(1));
  EXPECT_EQ(File("fremove", "seek.txt"), Returned(0));
  EXPECT_EQ(File("fexist", "seek.txt"), Returned(0));
  EXPECT_TRUE(std::filesystem::exists(folder.Path()));
}

TEST_F(FileNatives, KeepATemporaryFileUntilItIsClosed) {
  const cell handle = File("ftemp").value;
  ASSERT_NE(handle, 0);
  File("fwrite", handle, PackedText("temp"));
  // The position is at the end after the write, so the read needs this seek to find anything.
  File("fseek", handle, 0, 0);
  EXPECT_EQ(File("fread", handle, OutBuffer(2), 2, 1).Text(1), "temp");
  EXPECT_EQ(File("fclose", handle), Returned(1));
}

TEST_F(FileNatives, FlushEveryOpenFileWhenAScriptIsDetached) {
  const cell handle = File("fopen", "open.txt", kWrite).value;
  File("fwrite", handle, "kept");
  // Takes no particular machine: what any script has buffered reaches the disk, and no file is
  // closed.
  vm_FileDetach(nullptr);
  EXPECT_EQ(folder.Read("open.txt"), "kept");
  EXPECT_EQ(File("fwrite", handle, "!"), Returned(1)) << "the handle stays open";
}

}  // namespace
