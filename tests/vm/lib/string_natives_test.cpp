/*
 * Runs the string natives from small built scripts and checks what they return as well as the
 * exact cells they leave behind. The common shape is a table of rows: a helper runs the native for
 * each row, compares the outcome and, for natives that write, the whole destination buffer too.
 * Expected buffers hold either one character per cell or four characters per cell. Separate tests
 * cover a source that is also the destination, and a destination at the very end of the script's
 * data, where a stated size that is too large must not lead to a write outside.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/script/loaded_script.h"
#include "tests/vm/lib/call_at_data_end.h"
#include "vm/lib/libraries.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Used as a script address that lies beyond the data of these small scripts. The natives differ in
// their answer to it: strlen and memcpy return 0, while strpack, strcat and strunpack end the run.
constexpr cell kFarAway = 1 << 24;

int AttachString(ScriptMachine* machine) { return vm_StringAttach(machine); }

// A call judged by its outcome alone, be it a returned value or an abort code. Cells that the
// native writes are not compared here.
struct Case {
  const char* native;
  ScriptValues arguments;
  RunOutcome outcome;
};

void ExpectResults(std::initializer_list<Case> cases) {
  // The loop variable has to be a reference: the row number in the trace is its address less the
  // start of the list, which a copy would not give.
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.native << " case " << (&test - cases.begin()));
    EXPECT_EQ(CallNativeWith(AttachString, test.native, test.arguments), test.outcome);
  }
}

// A case whose first argument is the string that the native writes.
struct WriteCase {
  const char* native;
  ScriptValues arguments;
  cell result;
  // The full destination, including cells behind the terminator, so that a stray write shows as
  // well as a wrong text.
  std::vector<cell> written;
};

void ExpectWrites(std::initializer_list<WriteCase> cases) {
  for (const WriteCase& test : cases) {
    SCOPED_TRACE(testing::Message() << test.native << " case " << (&test - cases.begin()));
    const NativeOutcome call = CallNativeWith(AttachString, test.native, test.arguments);
    EXPECT_EQ(call, Returned(test.result));
    // The matcher also compares the number of cells, so a row must list as many as its OutBuffer
    // has.
    EXPECT_THAT(call.Cells(0), ElementsAreArray(test.written));
  }
}

// One character per cell, with zeros up to `size` that serve as the terminator. `size` must be no
// less than the length of the text, or the copy runs past the vector; if it is equal, the result
// has no terminator.
std::vector<cell> Unpacked(std::string_view text, size_t size) {
  std::vector<cell> cells(size);
  std::copy(text.begin(), text.end(), cells.begin());
  return cells;
}

// Four characters per cell, the first in the highest byte, so "ab" in one cell is 0x61620000.
// Growing the vector fills up with zero cells.
std::vector<cell> Packed(std::string_view text, size_t size) {
  std::vector<cell> cells = PackedText(text).cells;
  cells.resize(size);
  return cells;
}

// The last row packs to 0x80780000, which is negative as a cell.
TEST(StringNatives, MeasureAndTellTheForm) {
  ExpectResults({
      {"strlen", {"abc"}, Returned(3)},
      {"strlen", {PackedText("abcde")}, Returned(5)},
      {"strlen", {kFarAway}, Returned(0)},
      // The script's data ends before any terminator.
      {"strlen", {CellArray({'a', 'b'})}, Returned(2)},
      {"ispacked", {PackedText("ab")}, Returned(1)},
      {"ispacked", {"ab"}, Returned(0)},
      {"ispacked", {""}, Returned(0)},
      // The test has a sign, so this packed text reads as unpacked.
      {"ispacked", {PackedText("\x80x")}, Returned(0)},
  });
}

// The size counts cells and includes the terminator. Three cells are 12 bytes, so strpack keeps 11
// characters, while strunpack keeps 2. strcat returns only what it added: "abcde" in 8 cells has
// room for 2 more. It keeps the form of the text that is already there, and an empty destination
// takes the form of the source. A size of 0 or less leaves the buffer as it was.
TEST(StringNatives, PackUnpackAndJoinWithinTheirDestination) {
  ExpectWrites({
      {"strpack", {OutBuffer(3), "abcdefghijklmn", 3}, 11, Packed("abcdefghijk", 3)},
      {"strpack", {OutBuffer(3), "abcd", 3}, 4, Packed("abcd", 3)},
      {"strpack", {OutBuffer(2, CellArray({5, 5})), "ab", 0}, 0, {5, 5}},
      {"strunpack", {OutBuffer(3), PackedText("abcd"), 3}, 2, Unpacked("ab", 3)},
      {"strunpack", {OutBuffer(2, CellArray({5, 5})), PackedText("ab"), -1}, 0, {5, 5}},
      {"strcat", {OutBuffer(8, "abcde"), "xyz", 8}, 2, Unpacked("abcdexy", 8)},
      {"strcat", {OutBuffer(8, "abcdefg"), "xyz", 8}, 0, Unpacked("abcdefg", 8)},
      {"strcat", {OutBuffer(9, "abcdefghi"), "xyz", 8}, 0, Unpacked("abcdefghi", 9)},
      {"strcat", {OutBuffer(4, PackedText("abcde")), "xyz", 4}, 3, Packed("abcdexyz", 4)},
      {"strcat", {OutBuffer(2, PackedText("abcde")), "xyz", 2}, 2, Packed("abcdexy", 2)},
      {"strcat", {OutBuffer(3), PackedText("xyz"), 3}, 3, Packed("xyz", 3)},
      {"strcat", {OutBuffer(3, "a"), PackedText("xyz"), 0}, 0, Unpacked("a", 3)},
  });
}

// Where one text is the start of the other, the result is the difference in length, such as 2 - 4
// = -2; otherwise it is -1 or 1. The last two arguments are the ignore-case flag and the greatest
// number of characters to compare.
TEST(StringNatives, CompareAsScriptsExpect) {
  ExpectResults({
      // Scripts rely on an empty string equalling every other.
      {"strcmp", {"", "abc", 0, 99}, Returned(0)},
      {"strcmp", {"abc", "abd", 0, 99}, Returned(-1)},
      {"strcmp", {"abd", "abc", 0, 99}, Returned(1)},
      {"strcmp", {"abc", "abx", 0, 2}, Returned(0)},
      {"strcmp", {"ab", "abcd", 0, 99}, Returned(-2)},
      {"strcmp", {"abcd", "ab", 0, 99}, Returned(2)},
      {"strcmp", {"ABC", "abc", 1, 99}, Returned(0)},
      {"strcmp", {"ABC", "abc", 0, 99}, Returned(-1)},
      {"strcmp", {PackedText("abc"), "abc", 0, 99}, Returned(0)},
      // A sign-extended character equals its zero-extended form only when case is ignored.
      {"strcmp", {CellArray({'x', -23, 0}), "x\xE9", 1, 99}, Returned(0)},
      {"strcmp", {CellArray({'x', -23, 0}), "x\xE9", 0, 99}, Returned(-1)},
  });
}

// The result counts from the start of the text, not from the given position: "abc" sought in
// "abcabc" from 1 is found at 3. A negative position acts as 0, and an empty pattern is never
// found.
TEST(StringNatives, FindFromAPosition) {
  ExpectResults({
      {"strfind", {"abcde", "cd", 0, 0}, Returned(2)},
      {"strfind", {"abcde", "cde", 0, 3}, Returned(-1)},
      {"strfind", {"abcabc", "abc", 0, 1}, Returned(3)},
      {"strfind", {"ABC", "b", 1, 0}, Returned(1)},
      {"strfind", {"ABC", "b", 0, 0}, Returned(-1)},
      {"strfind", {PackedText("xyz"), "z", 0, 0}, Returned(2)},
      {"strfind", {"abc", "", 0, 0}, Returned(-1)},
      {"strfind", {"abc", "a", 0, -5}, Returned(0)},
      {"strfind", {"abc", "a", 0, 9}, Returned(-1)},
  });
}

// strdel moves the tail down and does not clear what lies behind it: deleting 1 to 3 from "abcdef"
// puts "def" and its terminator at 1, and the old 'f' stays at 5. In strmid the end is exclusive
// and both bounds are clipped to the text; a start after the end gives an empty text by writing
// one cell.
TEST(StringNatives, CutAndSpliceInPlace) {
  ExpectWrites({
      {"strmid", {OutBuffer(8), "abcdef", 1, 4, 8}, 3, Unpacked("bcd", 8)},
      {"strmid", {OutBuffer(3, "zz"), "abcdef", 2, 1, 8}, 0, {0, 'z', 0}},
      {"strmid", {OutBuffer(8), "abcdef", 2, 99, 8}, 4, Unpacked("cdef", 8)},
      {"strmid", {OutBuffer(8), "abcdef", -3, 2, 8}, 2, Unpacked("ab", 8)},
      {"strmid", {OutBuffer(8), "abcdef", 1, 4, 3}, 2, Unpacked("bc", 8)},
      {"strmid", {OutBuffer(2), PackedText("abcdefgh"), 1, 8, 2}, 7, Packed("bcdefgh", 2)},
      {"strmid", {OutBuffer(2, CellArray({5, 5})), "abc", 0, 2, 0}, 0, {5, 5}},
      {"strdel", {OutBuffer(7, "abcdef"), 1, 3}, 1, {'a', 'd', 'e', 'f', 0, 'f', 0}},
      {"strdel", {OutBuffer(7, "abcdef"), 1, 99}, 1, {'a', 0, 'c', 'd', 'e', 'f', 0}},
      {"strdel", {OutBuffer(7, "abcdef"), 6, 9}, 0, Unpacked("abcdef", 7)},
      {"strdel", {OutBuffer(7, "abcdef"), 3, 3}, 0, Unpacked("abcdef", 7)},
      {"strdel", {OutBuffer(7, "abcdef"), -2, 3}, 0, Unpacked("abcdef", 7)},
      {"strdel", {OutBuffer(2, PackedText("abcd")), 0, 4}, 1, {0, 0}},
      {"strdel", {OutBuffer(2, PackedText("abcdef")), 1, 2}, 1, {0x61636465, 0x66000000}},
      {"strins", {OutBuffer(8, "abc"), "XY", 1}, 1, Unpacked("aXYbc", 8)},
      {"strins", {OutBuffer(8, "abc"), "XY", 3}, 1, Unpacked("abcXY", 8)},
      {"strins", {OutBuffer(2, PackedText("abcd")), "XY", 2}, 1, Packed("abXYcd", 2)},
      {"strins", {OutBuffer(2), PackedText("XY"), 0}, 1, Packed("XY", 2)},
  });
  // A position equal to the length appends, as the row with 3 above shows. One beyond the length,
  // here 6 for five characters, or a negative one ends the run instead of being clipped.
  ExpectResults({
      {"strins", {OutBuffer(8, "abcde"), "X", 6}, Aborted(VM_RESULT_NATIVE_FAILED)},
      {"strins", {OutBuffer(8, "abcde"), "X", -1}, Aborted(VM_RESULT_NATIVE_FAILED)},
  });
}

// 4294967297 is 2^32 + 1, hence 1. The rows of zeros fix how much text is read: 48 zeros and the 7
// make 49 characters and give 7, but after 49 zeros the 7 is the 50th and no longer counts.
TEST(StringNatives, ConvertNumbersAndText) {
  ExpectResults({
      {"strval", {" \t+123abc"}, Returned(123)},
      {"strval", {PackedText("-45")}, Returned(-45)},
      // Scripts rely on the value wrapping.
      {"strval", {"4294967297"}, Returned(1)},
      {"strval", {std::string(48, '0') + "7"}, Returned(7)},
      {"strval", {std::string(49, '0') + "7"}, Returned(0)},
      {"strval", {"x12"}, Returned(0)},
  });
  // The last argument chooses the packed form. The lowest cell is written as a difference because
  // 2147483648 does not fit an int before the minus sign applies.
  ExpectWrites({
      {"valstr", {OutBuffer(6), -120, 0}, 4, Unpacked("-120", 6)},
      {"valstr", {OutBuffer(2), 12345, 1}, 5, Packed("12345", 2)},
      {"valstr", {OutBuffer(12), -2147483647 - 1, 0}, 11, Unpacked("-2147483648", 12)},
  });
}

// The first character states the byte count plus 32, so '#' (35) means 3. The next ones carry 6
// bits each: '8' is 24 and '6' is 22, which gives 24 * 4 + 22 / 16 = 97, or 'a'. Decoded bytes
// fill a cell from its lowest byte, the reverse of packed text. uuencode refuses 64 bytes, a
// negative count and a line that does not fit by returning 0 and leaving an empty text.
TEST(StringNatives, DecodeAndEncodeLinesOfBytes) {
  ExpectWrites({
      {"uudecode", {OutBuffer(2), "#86)C", 2}, 3, {0x00636261, 0}},
      // A short line counts what it lacks as 0.
      {"uudecode", {OutBuffer(2), "#86", 2}, 3, {0x00006061, 0}},
      // The stated count comes back even when fewer bytes fit.
      {"uudecode", {OutBuffer(2), "&86)C86)C", 1}, 6, {0x61636261, 0}},
      {"uudecode", {OutBuffer(1, CellArray({5})), "#86)C", 0}, 0, {5}},
      {"uuencode", {OutBuffer(3), CellArray({0x00636261}), 3, 3}, 6, Packed("#86)C\n", 3)},
      {"uuencode", {OutBuffer(2, CellArray({5, 5})), CellArray({0}), 0, 2}, 2, {0x600A0000, 5}},
      {"uuencode",
       {OutBuffer(2, CellArray({5, 5})), CellArray(std::vector<cell>(16)), 64, 2},
       0,
       {0, 5}},
      {"uuencode", {OutBuffer(2, CellArray({5, 5})), CellArray({0x00636261}), 3, 1}, 0, {0, 5}},
      {"uuencode", {OutBuffer(2, CellArray({5, 5})), CellArray({0}), -1, 2}, 0, {0, 5}},
  });
}

// After the source come the byte offset in the destination, the byte count and the destination's
// size in cells. Offset 2 plus 6 bytes just fills two cells; 2 + 7 = 9 exceeds their 8 bytes, and
// then nothing is copied.
TEST(StringNatives, CopyBytesWithinTheStatedSize) {
  // Bytes count from the lowest of each cell, so the first six are 11 22 33 44 55 66. Placed at
  // offset 2, they give 0x22110000 and 0x66554433.
  const ScriptValue source = CellArray({0x44332211, 0x08776655});
  ExpectWrites({
      {"memcpy", {OutBuffer(2), source, 2, 6, 2}, 1, {0x22110000, 0x66554433}},
      {"memcpy", {OutBuffer(2), source, 2, 7, 2}, 0, {0, 0}},
      {"memcpy", {OutBuffer(2), source, -1, 2, 2}, 0, {0, 0}},
      {"memcpy", {OutBuffer(2), source, 0, -1, 2}, 0, {0, 0}},
      {"memcpy", {OutBuffer(2), kFarAway, 0, 4, 2}, 0, {0, 0}},
  });
}

// The script's own data, so that source and destination can be one array.
TEST(StringNatives, CopyTheSourceFirstWhereItOverlapsTheDestination) {
  struct Overlap {
    const char* native;
    ScriptValue initial;
    ScriptValues rest;
    cell result;
    std::vector<cell> written;
  };
  // Copying in place would go wrong in these rows. In strcat the first character added replaces
  // the terminator of the source, and strunpack would overwrite packed cells before reading them.
  for (const Overlap& test : {
           Overlap{"strcat", OutBuffer(8, "abc"), {8}, 3, Unpacked("abcabc", 8)},
           Overlap{"strpack", OutBuffer(8, "abcdef"), {4}, 6, Packed("abcdef", 2)},
           Overlap{"strunpack", OutBuffer(8, PackedText("abcdef")), {8}, 6, Unpacked("abcdef", 8)},
           Overlap{"strins", OutBuffer(8, "abc"), {1}, 1, Unpacked("aabcbc", 8)},
           Overlap{"strmid", OutBuffer(7, "abcdef"), {2, 5, 8}, 3, {'c', 'd', 'e', 0, 'e', 'f', 0}},
       }) {
    SCOPED_TRACE(test.native);
    ScriptBuilder builder;
    builder.Variable("text", test.initial);
    // Both arguments name the same variable, which gives the native one address twice. The row's
    // remaining arguments follow.
    ScriptValues arguments{Global("text"), Global("text")};
    arguments.insert(arguments.end(), test.rest.begin(), test.rest.end());
    builder.Main().CallWith(test.native, arguments).Return();
    LoadedScript script(builder, AttachString);
    EXPECT_EQ(script.RunMain(), Returned(test.result));
    // Only as many cells as the row lists are compared: 2 of the 8 for strpack, because the old
    // text remains behind the packed one.
    EXPECT_THAT(script.Cells("text", test.written.size()), ElementsAreArray(test.written));
  }
}

// Each destination ends the script's data and cannot hold the result.
TEST(StringNatives, RefuseAWriteThatLeavesTheScriptAndWriteNothing) {
  // Reads as a text of one character, so strcat and strins have something to extend, and a changed
  // cell is easy to tell.
  const ScriptValue full = OutBuffer(2, CellArray({5, 0}));
  struct Refused {
    const char* native;
    ScriptValues arguments;
  };
  // The stated size of 9 cells would allow each of these writes, so only a check against the end
  // of the data can stop them. For example, strpack needs 11 bytes where 8 exist, and '+'
  // announces 11 decoded bytes.
  for (const Refused& test : {
           Refused{"strpack", {full, "abcdefghij", 9}},
           Refused{"strunpack", {full, "abc", 9}},
           Refused{"strcat", {full, "abc", 9}},
           Refused{"strmid", {full, "abcdef", 0, 6, 9}},
           Refused{"strins", {full, "abc", 0}},
           Refused{"valstr", {full, -1234, 0}},
           Refused{"uudecode", {full, "+86)C86)C86)C", 9}},
           Refused{"uuencode", {full, CellArray({1, 2, 3}), 12, 9}},
       }) {
    SCOPED_TRACE(test.native);
    // The reversed order puts the first argument's block last. In the usual order a write past it
    // could land in another argument's block, still inside the data.
    const NativeOutcome call =
        CallNativeWith(AttachString, test.native, test.arguments, BlockOrder::Reversed);
    EXPECT_EQ(call, Aborted(VM_RESULT_NATIVE_FAILED));
    EXPECT_THAT(call.Cells(0), ElementsAre(5, 0));
  }
  const NativeOutcome copy =
      CallAtDataEnd(AttachString, "memcpy", full, CellArray({1, 2, 3}), 0, 12, 3);
  EXPECT_EQ(copy, Returned(0)) << "memcpy fails without ending the run";
  EXPECT_THAT(copy.Cells(0), ElementsAre(5, 0));
  for (const char* native : {"strpack", "strcat", "strunpack"}) {
    EXPECT_EQ(CallNative(AttachString, native, kFarAway, "a", 4), Aborted(VM_RESULT_NATIVE_FAILED))
        << native;
  }
}

}  // namespace
