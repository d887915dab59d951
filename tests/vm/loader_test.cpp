/*
 * Checks the loader by building a small image, changing bytes of it and comparing the result
 * codes, then by looking at the machine and memory that a good image yields. A table of single
 * faults goes through both ways of loading from memory, and further tests cover operand layouts,
 * compact images, files, clones and header queries. Offsets are taken from the image's own header,
 * so the tests follow the builder's layout. A refused image must leave the machine record and the
 * caller's block as they were.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/base/temp_folder.h"
#include "support/script/loaded_script.h"
#include "vm/image.h"

namespace {

using enum Opcode;
using Bytes = std::vector<uint8_t>;
using testing::ElementsAreArray;

// The reference points into the vector's buffer and dies when the vector grows, so callers ask
// again after inserting bytes.
ScriptFileHeader& HeaderOf(Bytes& image) {
  return *reinterpret_cast<ScriptFileHeader*>(image.data());
}
const ScriptFileHeader& HeaderOf(const Bytes& image) {
  return *reinterpret_cast<const ScriptFileHeader*>(image.data());
}

// Publics at two places, a native, a variable, a tag, a main function and a case table.
ScriptBuilder Sample() {
  ScriptBuilder script;
  script.Variable("counter", 3).Tag("Float", 0x40000001);
  script.Public("first").Call("Native", 1).Return(Global("counter"));
  script.Public("second").Emit(pri_const, 2).Switch({{1, "one"}}, "other");
  script.Label("one").Emit(pri_const, 10).Label("other").Return();
  script.Main().Return(7);
  return script;
}

// Index 1 is the first argument of the script's call.
cell Native(ScriptMachine*, cell* params) { return params[1]; }

// A code offset in `image` of the first cell equal to `value`.
size_t CodeIndexOf(Bytes& image, cell value) {
  const ScriptImage view(image.data());
  const std::span<StoredCell> code = view.Code();
  for (size_t index = 0; index < code.size(); ++index) {
    // Operands are compared as well as opcodes, so this finds an instruction only if no earlier
    // operand has the same number. The index counts cells, not bytes.
    if (code[index] == value) return index;
  }
  ADD_FAILURE() << "No cell " << value;
  return 0;
}

void SetCodeCell(Bytes& image, size_t index, cell value) {
  // The image object is a view, so the write lands in the caller's bytes.
  ScriptImage(image.data()).Code()[index] = value;
}

// Loads `image` with `vm_Init` into a block of its own, and makes sure that a failure has changed
// neither the record nor the block.
int Init(Bytes image) {
  const int32_t memorySize = HeaderOf(image).memory_size;
  // Some images state a memory size of 0 or one below their own length, and the copy must fit even
  // then. The filler makes a write behind the image visible.
  Bytes block(std::max<int64_t>(memorySize, int64_t(image.size())), 0xA5);
  std::copy(image.begin(), image.end(), block.begin());
  const Bytes before = block;
  ScriptMachine machine{};
  // A value other than zero, so that clearing the record counts as a change too.
  machine.frame = 12345;
  const ScriptMachine entry = machine;
  const int result = vm_Init(&machine, block.data());
  if (result == VM_RESULT_NONE) {
    vm_Teardown(&machine);
  } else {
    EXPECT_EQ(std::memcmp(&machine, &entry, sizeof machine), 0) << "record changed, " << result;
    EXPECT_EQ(block, before) << "block changed, " << result;
  }
  return result;
}

struct Damage {
  const char* what;
  // Edits a sound image in place, ideally one thing, so that the code can be traced to it.
  std::function<void(Bytes&)> apply;
  int expected;
};

// Most rows break one rule; those that expect VM_RESULT_NONE mark what must stay acceptable, such
// as unknown flags, the oldest versions or a negative main entry. File version 5 and machine
// version 9 share one code. Offsets of 4 in the public and main rows fall on the operand of the
// first instruction.
const Damage kDamages[] = {
    {"nothing", [](Bytes&) {}, VM_RESULT_NONE},
    {"magic", [](Bytes& i) { HeaderOf(i).magic = 0xF1E1; }, VM_RESULT_BAD_FILE_FORMAT},
    {"file version 5", [](Bytes& i) { HeaderOf(i).file_version = 5; }, VM_RESULT_NEWER_VERSION},
    {"machine version 9", [](Bytes& i) { HeaderOf(i).vm_version = 9; }, VM_RESULT_NEWER_VERSION},
    {"oldest versions",
     [](Bytes& i) {
       // The lowest pair of versions that still loads.
       HeaderOf(i).file_version = kNameTableVersion;
       HeaderOf(i).vm_version = kOldestImageVersion;
     },
     VM_RESULT_NONE},
    {"unknown flags", [](Bytes& i) { HeaderOf(i).flags |= 0x4003; }, VM_RESULT_NONE},
    {"entry size", [](Bytes& i) { HeaderOf(i).defsize = 12; }, VM_RESULT_BAD_FILE_FORMAT},
    {"longest name 32",
     [](Bytes& i) {
       // The name table begins with the 16-bit length of the longest name. It is copied bytewise
       // because the table need not be aligned.
       const uint16_t length = 32;
       std::memcpy(&i[HeaderOf(i).nametable], &length, sizeof length);
     },
     VM_RESULT_BAD_FILE_FORMAT},
    {"a name longer than the longest",
     [](Bytes& i) {
       // Shorter than "first", "second" and "Native", which the image really contains.
       const uint16_t length = 4;
       std::memcpy(&i[HeaderOf(i).nametable], &length, sizeof length);
     },
     VM_RESULT_BAD_FILE_FORMAT},
    {"a name at the code",
     [](Bytes& i) { std::memcpy(&i[HeaderOf(i).publics + 4], &HeaderOf(i).cod, sizeof(int32_t)); },
     VM_RESULT_BAD_FILE_FORMAT},
    {"a name that the code ends",
     [](Bytes& i) {
       // Points the first public's name at the last byte before the code and overwrites that byte,
       // so no terminator is found before the code begins. The name's offset is the second cell of
       // the entry, hence + 4.
       const int32_t last = HeaderOf(i).cod - 1;
       i[last] = 'x';
       std::memcpy(&i[HeaderOf(i).publics + 4], &last, sizeof last);
     },
     VM_RESULT_BAD_FILE_FORMAT},
    {"no memory", [](Bytes& i) { HeaderOf(i).memory_size = 0; }, VM_RESULT_BAD_FILE_FORMAT},
    {"no top cell", [](Bytes& i) { HeaderOf(i).memory_size = HeaderOf(i).hea; },
     VM_RESULT_BAD_FILE_FORMAT},
    {"publics in the header", [](Bytes& i) { HeaderOf(i).publics = 52; },
     VM_RESULT_BAD_FILE_FORMAT},
    {"tables out of order", [](Bytes& i) { HeaderOf(i).libraries = HeaderOf(i).natives - 8; },
     VM_RESULT_BAD_FILE_FORMAT},
    {"part of an entry", [](Bytes& i) { HeaderOf(i).natives += 4; }, VM_RESULT_BAD_FILE_FORMAT},
    {"code in part of a cell", [](Bytes& i) { HeaderOf(i).dat -= 2; }, VM_RESULT_BAD_FILE_FORMAT},
    {"data before the code", [](Bytes& i) { HeaderOf(i).dat = HeaderOf(i).cod - 4; },
     VM_RESULT_BAD_FILE_FORMAT},
    {"heap other than the size", [](Bytes& i) { HeaderOf(i).hea -= 4; }, VM_RESULT_BAD_FILE_FORMAT},
    {"opcode 0", [](Bytes& i) { SetCodeCell(i, CodeIndexOf(i, ToCell(pri_const)), 0); },
     VM_RESULT_BAD_FILE_FORMAT},
    {"opcode 138", [](Bytes& i) { SetCodeCell(i, CodeIndexOf(i, ToCell(pri_const)), 138); },
     VM_RESULT_BAD_FILE_FORMAT},
    {"a direct native call",
     [](Bytes& i) {
       // The operand stays as it was, so the opcode itself is what gets refused.
       SetCodeCell(i, CodeIndexOf(i, ToCell(native_call)), ToCell(native_call_direct));
     },
     VM_RESULT_BAD_FILE_FORMAT},
    {"a jump into an operand",
     [](Bytes& i) { SetCodeCell(i, CodeIndexOf(i, ToCell(case_jump)) + 1, 4); },
     VM_RESULT_BAD_FILE_FORMAT},
    {"a case jump to another instruction",
     [](Bytes& i) { SetCodeCell(i, CodeIndexOf(i, ToCell(case_jump)) + 1, 0); },
     VM_RESULT_BAD_FILE_FORMAT},
    {"a case target beyond the code",
     [](Bytes& i) { SetCodeCell(i, CodeIndexOf(i, ToCell(case_table)) + 2, 0x4000); },
     VM_RESULT_BAD_FILE_FORMAT},
    {"a negative case count",
     [](Bytes& i) { SetCodeCell(i, CodeIndexOf(i, ToCell(case_table)) + 1, -1); },
     VM_RESULT_BAD_FILE_FORMAT},
    {"a public inside an instruction",
     [](Bytes& i) { *StoredCell::At(&i[HeaderOf(i).publics]) = 4; }, VM_RESULT_BAD_FILE_FORMAT},
    {"main inside an instruction", [](Bytes& i) { HeaderOf(i).main_entry = 4; },
     VM_RESULT_BAD_FILE_FORMAT},
    {"main beyond the code", [](Bytes& i) { HeaderOf(i).main_entry = 0x4000; },
     VM_RESULT_BAD_FILE_FORMAT},
    {"no main", [](Bytes& i) { HeaderOf(i).main_entry = -5; }, VM_RESULT_NONE},
};

TEST(Loader, RefusesEachFaultOfTheImageWithItsCodeAlone) {
  const Bytes sound = Sample().Build();
  for (const auto& [what, apply, expected] : kDamages) {
    // A fresh copy for each row keeps one fault from reaching the next.
    Bytes image = sound;
    apply(image);
    EXPECT_EQ(Init(image), expected) << what;
    ScriptMachine machine{};
    EXPECT_EQ(vm_LoadImageMemory(&machine, image.data()), expected) << what;
    if (expected != VM_RESULT_NONE) {
      EXPECT_EQ(machine.image, nullptr) << what;
    }
    // Runs after refusals as well, when the record holds no image.
    vm_FreeImage(&machine);
  }
}

// The last cells of a code that ends with `cells`, with a public at its start.
Bytes ImageEndingWith(const std::vector<cell>& cells) {
  ScriptBuilder script;
  script.BarePublic("f").Emit(pri_const, 1).EmitCells(cells);
  return script.Build();
}

TEST(Loader, WalksEveryOperandForm) {
  // Fixed forms must be complete: pri_const takes one operand and debug_line two. The first
  // operand of debug_symbol and debug_file counts the bytes that follow, so 8 matches two cells,
  // 12 runs past the end, 6 splits a cell and -4 is negative. A case table holds its count, the
  // default target, then pairs of value and target; 5 passes because it is a value, while 2 as a
  // target falls inside a cell.
  const std::pair<std::vector<cell>, int> endings[] = {
      {{ToCell(pri_const)}, VM_RESULT_BAD_FILE_FORMAT},
      {{ToCell(debug_line), 1}, VM_RESULT_BAD_FILE_FORMAT},
      {{ToCell(debug_line), 1, 2}, VM_RESULT_NONE},
      {{ToCell(debug_symbol), 8, 1, 2}, VM_RESULT_NONE},
      {{ToCell(debug_symbol), 12, 1, 2}, VM_RESULT_BAD_FILE_FORMAT},
      {{ToCell(debug_symbol), 6, 1, 2}, VM_RESULT_BAD_FILE_FORMAT},
      {{ToCell(debug_file), -4, 1}, VM_RESULT_BAD_FILE_FORMAT},
      {{ToCell(case_table), 1, 0, 5, 0}, VM_RESULT_NONE},
      {{ToCell(case_table), 1, 0, 5}, VM_RESULT_BAD_FILE_FORMAT},
      {{ToCell(case_table), 1, 0, 5, 2}, VM_RESULT_BAD_FILE_FORMAT},
      {{ToCell(jump_always), 0}, VM_RESULT_NONE},
      {{ToCell(jump_always), 1}, VM_RESULT_BAD_FILE_FORMAT},
      {{ToCell(jump_always), -8}, VM_RESULT_BAD_FILE_FORMAT},
  };
  for (const auto& [ending, expected] : endings) {
    EXPECT_EQ(Init(ImageEndingWith(ending)), expected) << testing::PrintToString(ending);
  }
}

TEST(Loader, SetsUpTheMachine) {
  Bytes image = Sample().Build();
  // Binding is the machine's own business: a value in the file binds nothing.
  *StoredCell::At(&image[HeaderOf(image).natives]) = 0x1234;
  // Filled with ones, so the zero later found in the top cell must come from vm_Init.
  Bytes block(HeaderOf(image).memory_size, 0xFF);
  std::copy(image.begin(), image.end(), block.begin());
  ScriptMachine machine{};
  ASSERT_EQ(vm_Init(&machine, block.data()), VM_RESULT_NONE);

  // Refers to the untouched image rather than to the block, which vm_Init may change.
  const ScriptFileHeader& header = HeaderOf(image);
  EXPECT_EQ(machine.image, block.data());
  // Machine addresses count from the start of the data, so header offsets lose `dat` first.
  EXPECT_EQ(machine.heap_low, header.hea - header.dat);
  EXPECT_EQ(machine.heap_top, machine.heap_low);
  // The stack starts at the last cell of the memory, and that cell holds 0.
  EXPECT_EQ(machine.stack_top, header.memory_size - header.dat - 4);
  EXPECT_EQ(machine.stack_ptr, machine.stack_top);
  EXPECT_EQ(*StoredCell::At(&block[header.memory_size - 4]), 0);
  EXPECT_EQ(machine.callback, &vm_Callback);
  EXPECT_EQ(machine.flags, VM_STATE_RELOCATED);
  EXPECT_EQ(*StoredCell::At(&block[header.natives]), 0);

  // A second vm_Init on the same block is refused and must not disturb the machine that already
  // runs from it.
  const ScriptMachine prepared = machine;
  EXPECT_EQ(vm_Init(&machine, block.data()), VM_RESULT_NOT_INITIALIZED);
  EXPECT_EQ(std::memcmp(&machine, &prepared, sizeof machine), 0);

  cell value = 0;
  // main never calls the native, yet the run is refused until every native is bound.
  EXPECT_EQ(vm_Exec(&machine, &value, VM_RUN_MAIN), VM_RESULT_NOT_FOUND);
  EXPECT_EQ(vm_Register(&machine, vm_MakeNativeEntry("Native", Native), 1), VM_RESULT_NONE);
  EXPECT_EQ(vm_Exec(&machine, &value, VM_RUN_MAIN), VM_RESULT_NONE);
  EXPECT_EQ(value, 7);
  vm_Teardown(&machine);
}

// Keeps the header and tables of the plain image and puts `stream` in place of its code and data.
// The size shrinks or grows with the stream, while the other offsets still describe the expanded
// layout, which tells the loader how many cells to expect.
Bytes CompactImage(const Bytes& plain, const Bytes& stream) {
  Bytes image(plain.begin(), plain.begin() + HeaderOf(plain).cod);
  image.insert(image.end(), stream.begin(), stream.end());
  HeaderOf(image).flags |= VM_IMAGE_COMPACT;
  HeaderOf(image).size = static_cast<int32_t>(image.size());
  return image;
}

std::vector<cell> CodeAndData(const ScriptMachine& machine) {
  const ScriptFileHeader& header = ScriptImage(machine.image).Header();
  const StoredCell* cells = StoredCell::At(machine.image + header.cod);
  // Spans code and data together, from `cod` to `hea`, as they stand in memory after loading.
  return {cells, cells + (header.hea - header.cod) / kCellSize};
}

TEST(Loader, ExpandsCompactCodeAndData) {
  // Far more data than code, most of it in cells of five bytes.
  ScriptBuilder script = Sample();
  std::vector<cell> floats(300);
  // Each of these bit patterns needs five groups of 7 bits, so the 300 cells take 1500 bytes
  // compact but 1200 plain. An expansion within the same block must therefore not overwrite bytes
  // that it has yet to read.
  for (size_t index = 0; index < floats.size(); ++index) floats[index] = FloatToCell(index + 0.5f);
  floats.push_back(-1);
  script.Variable("floats", CellArray(floats));
  const Bytes plain = script.Build();
  const Bytes compact = script.Build({.compact = true});
  // The last cell, -1, shrinks to a single byte: seven set bits, which are sign-extended, and a
  // clear top bit that ends the cell.
  EXPECT_EQ(compact.back(), 0x7F);

  LoadedScript fromPlain(plain);
  LoadedScript fromCompact(compact);
  const std::vector<cell> cells = CodeAndData(*fromPlain.Machine());
  EXPECT_EQ(CodeAndData(*fromCompact.Machine()), cells);
  EXPECT_EQ(fromCompact.Register("Native", Native).Run("first"), Returned(3));

  const Bytes stream = CompactCells(cells);
  EXPECT_EQ(Init(CompactImage(plain, stream)), VM_RESULT_NONE);
  // Replaces the final one-byte cell by one of six bytes, although five already cover 32 bits.
  Bytes longGroup(stream.begin(), stream.end() - 1);
  longGroup.insert(longGroup.end(), {0x80, 0x80, 0x80, 0x80, 0x80, 0x7F});
  Bytes unfinished(stream.begin(), stream.end() - 1);
  // The set top bit promises another byte, but the stream ends here.
  unfinished.push_back(0xFF);
  // The stream is well formed here and in `missingCell`, but it yields one cell too many or too
  // few for the stated layout.
  Bytes extraCell = stream;
  extraCell.push_back(0);
  Bytes missingCell(stream.begin(), stream.end() - 1);
  for (const Bytes& bad : {longGroup, unfinished, extraCell, missingCell}) {
    EXPECT_EQ(Init(CompactImage(plain, bad)), VM_RESULT_BAD_FILE_FORMAT);
  }
}

TEST(Loader, LoadsFromAFile) {
  const TempFolder folder;
  const Bytes image = Sample().Build();
  const std::string text(image.begin(), image.end());
  folder.Write("whole.amx", text);
  folder.Write("short.amx", text.substr(0, text.size() - 1));
  Bytes oversized = image;
  // One cell more than the memory that the image asks for.
  HeaderOf(oversized).size = HeaderOf(oversized).memory_size + 4;
  folder.Write("oversized.amx", std::string(oversized.begin(), oversized.end()));
  Bytes broken = image;
  HeaderOf(broken).magic = 0;
  folder.Write("broken.amx", std::string(broken.begin(), broken.end()));

  const auto load = [&](const char* name) {
    ScriptMachine machine{};
    const int result = vm_LoadImageFile(&machine, (folder.Path() / name).c_str());
    // An image is held exactly when loading succeeded, so a failed load leaves no memory to
    // release.
    EXPECT_EQ(machine.image != nullptr, result == VM_RESULT_NONE) << name;
    vm_FreeImage(&machine);
    EXPECT_EQ(machine.image, nullptr);
    return result;
  };
  EXPECT_EQ(load("whole.amx"), VM_RESULT_NONE);
  EXPECT_EQ(load("missing.amx"), VM_RESULT_NOT_FOUND);
  EXPECT_EQ(load("short.amx"), VM_RESULT_BAD_FILE_FORMAT);
  EXPECT_EQ(load("oversized.amx"), VM_RESULT_BAD_FILE_FORMAT);
  EXPECT_EQ(load("broken.amx"), VM_RESULT_BAD_FILE_FORMAT);
}

TEST(Loader, ClonesShareTheCodeAndKeepTheirOwnData) {
  LoadedScript source(Sample());
  // Bound before cloning. The clone can call the native without a registration of its own, because
  // the binding lives in the shared image.
  source.Register("Native", Native);
  ScriptMachine* original = source.Machine();
  ASSERT_EQ(source.Run("first"), Returned(3));

  int dataSize = 0;
  int stackSize = 0;
  ASSERT_EQ(vm_MemorySizes(original, nullptr, &dataSize, &stackSize), VM_RESULT_NONE);
  // A clone needs room for data, heap and stack but not for code. The fill of -1 lets the zeroed
  // top cell show.
  std::vector<cell> data((dataSize + stackSize) / kCellSize, -1);
  ScriptMachine clone{};
  // A null source gives a different code from a null clone or null data.
  EXPECT_EQ(vm_Clone(&clone, nullptr, data.data()), VM_RESULT_BAD_FILE_FORMAT);
  EXPECT_EQ(vm_Clone(nullptr, original, data.data()), VM_RESULT_PARAMETER_ERROR);
  EXPECT_EQ(vm_Clone(&clone, original, nullptr), VM_RESULT_PARAMETER_ERROR);
  ScriptMachine unprepared{};
  EXPECT_EQ(vm_Clone(&clone, &unprepared, data.data()), VM_RESULT_NOT_INITIALIZED);
  ASSERT_EQ(vm_Clone(&clone, original, data.data()), VM_RESULT_NONE);
  EXPECT_EQ(clone.stack_ptr, clone.stack_top);
  EXPECT_EQ(data[clone.stack_top / kCellSize], 0);

  const cell counter = source.AddressOf("counter");
  // An address in the data divided by the cell size is an index into the clone's block. Only the
  // clone may see the 40.
  data[counter / kCellSize] = 40;
  int index;
  ASSERT_EQ(vm_LookupPublic(&clone, "first", &index), VM_RESULT_NONE);
  cell value = 0;
  EXPECT_EQ(vm_Exec(&clone, &value, index), VM_RESULT_NONE);
  EXPECT_EQ(value, 40);
  EXPECT_EQ(source.Cell("counter"), 3);

  // Releasing the clone leaves the block to its owner.
  EXPECT_EQ(vm_FreeImage(&clone), VM_RESULT_NONE);
  EXPECT_EQ(clone.image, nullptr);
  EXPECT_EQ(source.Run("first"), Returned(3));
}

TEST(Loader, AnswersQueriesOnTheHeader) {
  Bytes image = Sample().Build();
  HeaderOf(image).flags |= 0x0100;
  LoadedScript script(image);
  ScriptMachine* machine = script.Machine();
  uint16_t flags = 0;
  EXPECT_EQ(vm_HeaderFlags(machine, &flags), VM_RESULT_NONE);
  EXPECT_EQ(flags, 0x0100);
  int code = 0, data = 0, rest = 0, length = 0;
  EXPECT_EQ(vm_MemorySizes(machine, &code, &data, &rest), VM_RESULT_NONE);
  const ScriptFileHeader& header = HeaderOf(image);
  EXPECT_EQ(code, header.dat - header.cod);
  EXPECT_EQ(data, header.hea - header.dat);
  EXPECT_EQ(rest, header.memory_size - header.hea);
  EXPECT_EQ(vm_NameLength(machine, &length), VM_RESULT_NONE);
  EXPECT_EQ(length, 7);

  // These test the versions the other way round from the loader.
  ScriptFileHeader& loaded = *reinterpret_cast<ScriptFileHeader*>(machine->image);
  // Changes the loaded copy, since the queries read the header anew each time. A refusal also
  // resets the flags to 0.
  loaded.file_version = 9;
  EXPECT_EQ(vm_HeaderFlags(machine, &flags), VM_RESULT_NEWER_VERSION);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(vm_MemorySizes(machine, &code, nullptr, nullptr), VM_RESULT_NEWER_VERSION);
  // Puts the version back, so that the next refusal is due to the magic alone.
  loaded.file_version = 8;
  loaded.magic = 0;
  EXPECT_EQ(vm_HeaderFlags(machine, &flags), VM_RESULT_BAD_FILE_FORMAT);
  loaded.magic = VM_IMAGE_MAGIC;

  LoadedScript inline_(Sample().Build({.inlineNames = true}));
  EXPECT_EQ(vm_NameLength(inline_.Machine(), &length), VM_RESULT_NONE);
  // With names stored in the entries the answer is a fixed 20, however short the names are; with a
  // name table it was 7, the length of "counter".
  EXPECT_EQ(length, 20);
}

}  // namespace
